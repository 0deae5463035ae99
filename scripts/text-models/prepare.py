#!/usr/bin/python3
"""Turns PaddleOCR's PP-OCRv4 networks, as exported to ONNX, into files that Debian's OpenCV 4.6 can run.

OpenCV 4.6 reads Clip's bounds only as attributes (the export gives them as inputs), cannot follow input sizes
that change from one call to the next, and applies a constant of one dimension to the channel axis, where the
recognition network's layer norms and linear layers mean the last axis. So:
  - detection: Clip's bounds become attributes;
  - recognition: the same, and one file per fixed input width (48 pixels high; W/8 time steps), with each
    one-dimensional constant of an addition or product repeated over the time steps.

Usage: prepare.py ASSETS_DIR OUT_DIR
"""
import shutil
import sys

import numpy as np
import onnx
from onnx import helper, numpy_helper

LINE_WIDTHS = (160, 320, 640, 1280)


def constants(graph):
    found = {i.name: numpy_helper.to_array(i) for i in graph.initializer}
    for node in graph.node:
        if node.op_type == "Constant":
            found[node.output[0]] = numpy_helper.to_array(node.attribute[0].t)
    return found


def clip_bounds_as_attributes(graph):
    values = constants(graph)
    for node in graph.node:
        if node.op_type != "Clip" or len(node.input) < 2:
            continue
        bounds = list(node.input[1:])
        del node.input[1:]
        for name, bound in zip(("min", "max"), bounds):
            if bound:
                node.attribute.append(helper.make_attribute(name, float(values[bound])))


def fixed_width(model, width):
    graph = model.graph
    dims = graph.input[0].type.tensor_type.shape.dim
    dims[0].dim_value = 1
    dims[3].dim_value = width
    steps = width // 8
    values = constants(graph)
    for index, node in enumerate(graph.node):
        if node.op_type not in ("Add", "Sub", "Mul", "Div"):
            continue
        for k, name in enumerate(node.input):
            value = values.get(name)
            if value is None or value.ndim != 1 or value.size < 2:
                continue
            repeated = np.tile(value.reshape(1, 1, -1), (1, steps, 1)).astype(value.dtype)
            new_name = f"{name}_over_steps_{index}"
            graph.initializer.append(numpy_helper.from_array(repeated, new_name))
            node.input[k] = new_name


def main(assets, out):
    detection = onnx.load(f"{assets}/ch_PP-OCRv4_det_infer.onnx")
    clip_bounds_as_attributes(detection.graph)
    onnx.save(detection, f"{out}/text-detection.onnx")
    for width in LINE_WIDTHS:
        recognition = onnx.load(f"{assets}/ch_PP-OCRv4_rec_infer.onnx")
        clip_bounds_as_attributes(recognition.graph)
        fixed_width(recognition, width)
        onnx.save(recognition, f"{out}/text-recognition-{width}.onnx")
    shutil.copyfile(f"{assets}/ppocr_keys_v1.txt", f"{out}/text-recognition-keys.txt")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
