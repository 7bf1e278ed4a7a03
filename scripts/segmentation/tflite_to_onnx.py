"""Converts a selfie segmentation TFLite model into an ONNX model that OpenCV's DNN module runs.

The graph is rewritten from NHWC to NCHW: the input becomes 1 x 3 x H x W (RGB in 0..1) and
the output 1 x 1 x H x W (the person probability). fp16 weights (DEQUANTIZE) are folded into
float32 initialisers. Only the operators these models use are known; any other stops the
conversion with its name. Opset 11, which OpenCV 4.6 imports.
"""

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

import tflite_model as tfl


class Converter:
    def __init__(self, model):
        self.model = model
        self.nodes = []
        self.initializers = []
        self.names = {}
        # Constants, NHWC, keyed by tensor index (weights, folded DEQUANTIZE outputs).
        self.constants = {}
        self.counter = 0

    def fresh(self, stem):
        self.counter += 1
        return "%s_%d" % (stem, self.counter)

    def name(self, index):
        return self.names.setdefault(index, "t%d" % index)

    def initializer(self, array, stem):
        name = self.fresh(stem)
        self.initializers.append(numpy_helper.from_array(np.ascontiguousarray(array), name))
        return name

    def constant(self, index):
        if index in self.constants:
            return self.constants[index]
        value = self.model.constant(index)
        if value is None:
            raise ValueError("tensor %d has no data" % index)
        return value.astype(np.float32) if value.dtype == np.float16 else value

    def node(self, op, inputs, outputs, **attributes):
        self.nodes.append(helper.make_node(op, inputs, outputs, **attributes))

    def activation(self, kind, source, output):
        if kind == tfl.ACT_NONE:
            self.node("Identity", [source], [output])
        elif kind == tfl.ACT_RELU:
            self.node("Relu", [source], [output])
        elif kind == tfl.ACT_RELU6:
            low = self.initializer(np.array(0, np.float32), "zero")
            high = self.initializer(np.array(6, np.float32), "six")
            self.node("Clip", [source, low, high], [output])
        else:
            raise ValueError("fused activation %d" % kind)

    @staticmethod
    def same_pads(size, kernel, stride, dilation=1):
        """TFLite SAME padding: the odd pixel goes at the end."""
        out = (size + stride - 1) // stride
        effective = (kernel - 1) * dilation + 1
        total = max((out - 1) * stride + effective - size, 0)
        return total // 2, total - total // 2

    def pads(self, options, input_shape, kh, kw):
        if options["padding"] == 1:  # VALID
            return [0, 0, 0, 0]
        h, w = input_shape[1], input_shape[2]
        top, bottom = self.same_pads(h, kh, options["stride_h"], options.get("dilation_h", 1))
        left, right = self.same_pads(w, kw, options["stride_w"], options.get("dilation_w", 1))
        return [top, left, bottom, right]

    def convert_op(self, op):
        m = self.model
        shape = lambda i: m.tensors[i].shape
        out = self.name(op.outputs[0])
        if op.kind == "DEQUANTIZE":
            value = m.constant(op.inputs[0])
            if value is None:
                raise ValueError("DEQUANTIZE of a tensor without data")
            self.constants[op.outputs[0]] = value.astype(np.float32)
            return
        if op.kind in ("CONV_2D", "DEPTHWISE_CONV_2D"):
            options = tfl.conv_options(op) if op.kind == "CONV_2D" else tfl.depthwise_options(op)
            weights = self.constant(op.inputs[1])
            bias = self.constant(op.inputs[2]) if len(op.inputs) > 2 and op.inputs[2] >= 0 else None
            if op.kind == "CONV_2D":
                # OHWI to OIHW.
                onnx_weights = weights.transpose(0, 3, 1, 2)
                group = 1
                kh, kw = weights.shape[1], weights.shape[2]
            else:
                # 1 x H x W x (C * multiplier) to (C * multiplier) x 1 x H x W.
                onnx_weights = weights.transpose(3, 0, 1, 2)
                group = shape(op.inputs[0])[3]
                kh, kw = weights.shape[1], weights.shape[2]
            inputs = [self.name(op.inputs[0]), self.initializer(onnx_weights, "w")]
            if bias is not None:
                inputs.append(self.initializer(bias, "b"))
            raw = self.fresh("conv")
            self.node(
                "Conv",
                inputs,
                [raw],
                kernel_shape=[kh, kw],
                strides=[options["stride_h"], options["stride_w"]],
                dilations=[options["dilation_h"], options["dilation_w"]],
                pads=self.pads(options, shape(op.inputs[0]), kh, kw),
                group=group,
            )
            self.activation(options["activation"], raw, out)
            return
        if op.kind == "CUSTOM":
            if op.custom_code != "Convolution2DTransposeBias":
                raise ValueError("custom operator %s" % op.custom_code)
            options = tfl.transpose_conv_options(op)
            weights = self.constant(op.inputs[1])  # O x H x W x I
            bias = self.constant(op.inputs[2])
            in_shape, out_shape = shape(op.inputs[0]), shape(op.outputs[0])
            kh, kw = weights.shape[1], weights.shape[2]
            sh, sw = options["stride_h"], options["stride_w"]
            # Padding that makes the scatter's size the declared output size (SAME: the
            # excess is taken from the end).
            pad_h = max((in_shape[1] - 1) * sh + kh - out_shape[1], 0)
            pad_w = max((in_shape[2] - 1) * sw + kw - out_shape[2], 0)
            self.node(
                "ConvTranspose",
                [
                    self.name(op.inputs[0]),
                    # ONNX wants I x O x H x W.
                    self.initializer(weights.transpose(3, 0, 1, 2), "w"),
                    self.initializer(bias, "b"),
                ],
                [out],
                kernel_shape=[kh, kw],
                strides=[sh, sw],
                pads=[pad_h // 2, pad_w // 2, pad_h - pad_h // 2, pad_w - pad_w // 2],
            )
            return
        if op.kind == "HARD_SWISH":
            # x * relu6(x + 3) / 6, as x * HardSigmoid(x) with alpha 1/6 and beta 1/2.
            gate = self.fresh("hsig")
            self.node("HardSigmoid", [self.name(op.inputs[0])], [gate], alpha=1.0 / 6.0, beta=0.5)
            self.node("Mul", [self.name(op.inputs[0]), gate], [out])
            return
        if op.kind == "LOGISTIC":
            self.node("Sigmoid", [self.name(op.inputs[0])], [out])
            return
        if op.kind == "RELU":
            self.node("Relu", [self.name(op.inputs[0])], [out])
            return
        if op.kind in ("ADD", "MUL"):
            options = tfl.activation_options(op)
            operands = []
            for i in op.inputs:
                if i in self.constants or m.constant(i) is not None:
                    value = self.constant(i)
                    # Broadcast constants are per channel at most: NHWC to NCHW.
                    if value.ndim == 4:
                        value = value.transpose(0, 3, 1, 2)
                    operands.append(self.initializer(value, "c"))
                else:
                    operands.append(self.name(i))
            raw = self.fresh(op.kind.lower())
            self.node("Add" if op.kind == "ADD" else "Mul", operands, [raw])
            self.activation(options["activation"], raw, out)
            return
        if op.kind == "MEAN":
            axes = list(self.constant(op.inputs[1]))
            keep = tfl.mean_options(op)["keep_dims"]
            if sorted(axes) != [1, 2] or not keep:
                raise ValueError("MEAN over %s" % axes)
            self.node("GlobalAveragePool", [self.name(op.inputs[0])], [out])
            return
        if op.kind == "AVERAGE_POOL_2D":
            options = tfl.pool_options(op)
            in_shape = shape(op.inputs[0])
            if options["filter_h"] == in_shape[1] and options["filter_w"] == in_shape[2]:
                self.node("GlobalAveragePool", [self.name(op.inputs[0])], [out])
            else:
                raise ValueError("AVERAGE_POOL_2D over part of the picture")
            if options["activation"] != tfl.ACT_NONE:
                raise ValueError("fused activation on a pool")
            return
        if op.kind == "RESIZE_BILINEAR":
            options = tfl.resize_options(op)
            if options["align_corners"] or not options["half_pixel_centers"]:
                raise ValueError("RESIZE_BILINEAR without half-pixel centres")
            out_shape = shape(op.outputs[0])
            roi = self.initializer(np.array([], np.float32), "roi")
            scales = self.initializer(np.array([], np.float32), "scales")
            sizes = self.initializer(
                np.array([out_shape[0], out_shape[3], out_shape[1], out_shape[2]], np.int64),
                "sizes",
            )
            self.node(
                "Resize",
                [self.name(op.inputs[0]), roi, scales, sizes],
                [out],
                mode="linear",
                coordinate_transformation_mode="half_pixel",
            )
            return
        raise ValueError("operator %s is not known to the converter" % op.kind)

    def convert(self):
        m = self.model
        if len(m.inputs) != 1 or len(m.outputs) != 1:
            raise ValueError("one input and one output expected")
        self.names[m.inputs[0]] = "input"
        self.names[m.outputs[0]] = "mask"
        for op in m.operators:
            self.convert_op(op)
        n, h, w, c = m.tensors[m.inputs[0]].shape
        _, oh, ow, oc = m.tensors[m.outputs[0]].shape
        graph = helper.make_graph(
            self.nodes,
            "selfie_segmentation",
            [helper.make_tensor_value_info("input", TensorProto.FLOAT, [n, c, h, w])],
            [helper.make_tensor_value_info("mask", TensorProto.FLOAT, [n, oc, oh, ow])],
            self.initializers,
        )
        model = helper.make_model(
            graph,
            producer_name="lumetra-tflite-to-onnx",
            opset_imports=[helper.make_opsetid("", 11)],
        )
        model.ir_version = 6
        onnx.checker.check_model(model)
        return model
