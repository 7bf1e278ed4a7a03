"""A plain NumPy reference of the TFLite operators of the segmentation models, to check the
converted ONNX model against.

It runs the TFLite graph itself, in NHWC and float64, with each operator written from TFLite's
definition; it shares nothing with the converter but the flatbuffer reader.
"""

import numpy as np

import tflite_model as tfl


def same_padding(size, kernel, stride, dilation=1):
    out = (size + stride - 1) // stride
    effective = (kernel - 1) * dilation + 1
    total = max((out - 1) * stride + effective - size, 0)
    return total // 2, total - total // 2, out


def padded(x, options, kh, kw):
    """x padded for a SAME or VALID window, and the output size."""
    _, h, w, _ = x.shape
    sh, sw = options["stride_h"], options["stride_w"]
    dh, dw = options.get("dilation_h", 1), options.get("dilation_w", 1)
    if options["padding"] == 0:
        top, bottom, oh = same_padding(h, kh, sh, dh)
        left, right, ow = same_padding(w, kw, sw, dw)
        x = np.pad(x, ((0, 0), (top, bottom), (left, right), (0, 0)))
    else:
        oh = (h - ((kh - 1) * dh + 1)) // sh + 1
        ow = (w - ((kw - 1) * dw + 1)) // sw + 1
    return x, oh, ow


def window(x, a, b, oh, ow, options):
    sh, sw = options["stride_h"], options["stride_w"]
    dh, dw = options.get("dilation_h", 1), options.get("dilation_w", 1)
    return x[:, a * dh : a * dh + sh * (oh - 1) + 1 : sh, b * dw : b * dw + sw * (ow - 1) + 1 : sw, :]


def conv2d(x, weights, bias, options):
    # weights: O x KH x KW x I.
    _, kh, kw, _ = weights.shape
    x, oh, ow = padded(x, options, kh, kw)
    out = np.zeros((x.shape[0], oh, ow, weights.shape[0]))
    for a in range(kh):
        for b in range(kw):
            out += window(x, a, b, oh, ow, options) @ weights[:, a, b, :].T
    return out + bias


def depthwise(x, weights, bias, options):
    # weights: 1 x KH x KW x (C * multiplier).
    _, kh, kw, oc = weights.shape
    multiplier = oc // x.shape[3]
    if multiplier != 1:
        x = np.repeat(x, multiplier, axis=3)
    x, oh, ow = padded(x, options, kh, kw)
    out = np.zeros((x.shape[0], oh, ow, oc))
    for a in range(kh):
        for b in range(kw):
            out += window(x, a, b, oh, ow, options) * weights[0, a, b, :]
    return out + bias


def transpose_conv(x, weights, bias, options, out_shape):
    # Each input pixel scatters its weighted kernel: out[y*s + a, x*s + b] += in[y, x] . w[a, b].
    _, kh, kw, _ = weights.shape
    sh, sw = options["stride_h"], options["stride_w"]
    n, h, w, _ = x.shape
    full_h, full_w = (h - 1) * sh + kh, (w - 1) * sw + kw
    full = np.zeros((n, full_h, full_w, weights.shape[0]))
    for a in range(kh):
        for b in range(kw):
            full[:, a : a + sh * (h - 1) + 1 : sh, b : b + sw * (w - 1) + 1 : sw, :] += (
                x @ weights[:, a, b, :].T
            )
    top = (full_h - out_shape[1]) // 2
    left = (full_w - out_shape[2]) // 2
    return full[:, top : top + out_shape[1], left : left + out_shape[2], :] + bias


def resize_bilinear_half_pixel(x, oh, ow):
    n, h, w, c = x.shape

    def taps(out_size, in_size):
        src = (np.arange(out_size) + 0.5) * (in_size / out_size) - 0.5
        src = np.clip(src, 0, in_size - 1)
        lo = np.floor(src).astype(int)
        hi = np.minimum(lo + 1, in_size - 1)
        return lo, hi, src - lo

    y0, y1, fy = taps(oh, h)
    x0, x1, fx = taps(ow, w)
    top = x[:, y0, :, :] * (1 - fy)[None, :, None, None] + x[:, y1, :, :] * fy[None, :, None, None]
    return top[:, :, x0, :] * (1 - fx)[None, None, :, None] + top[:, :, x1, :] * fx[None, None, :, None]


def activate(x, kind):
    if kind == tfl.ACT_NONE:
        return x
    if kind == tfl.ACT_RELU:
        return np.maximum(x, 0)
    if kind == tfl.ACT_RELU6:
        return np.clip(x, 0, 6)
    raise ValueError("fused activation %d" % kind)


def run(model, image):
    values = {model.inputs[0]: image[None].astype(np.float64)}

    def get(i):
        if i in values:
            return values[i]
        c = model.constant(i)
        if c is None:
            raise ValueError("tensor %d not computed" % i)
        return c.astype(np.float64)

    for op in model.operators:
        out_shape = model.tensors[op.outputs[0]].shape
        k = op.kind
        if k == "DEQUANTIZE":
            r = model.constant(op.inputs[0]).astype(np.float64)
        elif k == "CONV_2D":
            o = tfl.conv_options(op)
            r = activate(conv2d(get(op.inputs[0]), get(op.inputs[1]), get(op.inputs[2]), o), o["activation"])
        elif k == "DEPTHWISE_CONV_2D":
            o = tfl.depthwise_options(op)
            r = activate(depthwise(get(op.inputs[0]), get(op.inputs[1]), get(op.inputs[2]), o), o["activation"])
        elif k == "CUSTOM" and op.custom_code == "Convolution2DTransposeBias":
            o = tfl.transpose_conv_options(op)
            r = transpose_conv(get(op.inputs[0]), get(op.inputs[1]), get(op.inputs[2]), o, out_shape)
        elif k == "HARD_SWISH":
            x = get(op.inputs[0])
            r = x * np.clip(x + 3, 0, 6) / 6
        elif k == "LOGISTIC":
            r = 0.5 * (1 + np.tanh(0.5 * get(op.inputs[0])))
        elif k == "RELU":
            r = np.maximum(get(op.inputs[0]), 0)
        elif k == "ADD":
            r = activate(get(op.inputs[0]) + get(op.inputs[1]), tfl.activation_options(op)["activation"])
        elif k == "MUL":
            r = activate(get(op.inputs[0]) * get(op.inputs[1]), tfl.activation_options(op)["activation"])
        elif k == "MEAN":
            axes = tuple(int(a) for a in get(op.inputs[1]))
            r = get(op.inputs[0]).mean(axis=axes, keepdims=tfl.mean_options(op)["keep_dims"])
        elif k == "AVERAGE_POOL_2D":
            o = tfl.pool_options(op)
            x = get(op.inputs[0])
            if (o["filter_h"], o["filter_w"]) != x.shape[1:3]:
                raise ValueError("partial pool")
            r = x.mean(axis=(1, 2), keepdims=True)
        elif k == "RESIZE_BILINEAR":
            o = tfl.resize_options(op)
            if o["align_corners"] or not o["half_pixel_centers"]:
                raise ValueError("resize mode")
            r = resize_bilinear_half_pixel(get(op.inputs[0]), out_shape[1], out_shape[2])
        else:
            raise ValueError("operator %s" % k)
        if list(r.shape) != list(out_shape):
            raise ValueError("%s gave %s, the model declares %s" % (k, r.shape, out_shape))
        values[op.outputs[0]] = r
    return values[model.outputs[0]][0, :, :, 0]
