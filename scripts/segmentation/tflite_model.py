"""Reads the few tables of a TFLite flatbuffer that the segmentation models need.

A reader of our own over the flatbuffer wire format (little-endian tables with vtables), so that
the converter needs nothing beyond python3-onnx and numpy. Field numbers follow TFLite's
schema.fbs.
"""

import struct

import numpy as np

# BuiltinOperator codes used by the selfie segmentation models.
BUILTIN_NAMES = {
    0: "ADD",
    1: "AVERAGE_POOL_2D",
    2: "CONCATENATION",
    3: "CONV_2D",
    4: "DEPTHWISE_CONV_2D",
    6: "DEQUANTIZE",
    14: "LOGISTIC",
    18: "MUL",
    19: "RELU",
    21: "RELU6",
    22: "RESHAPE",
    23: "RESIZE_BILINEAR",
    32: "CUSTOM",
    40: "MEAN",
    117: "HARD_SWISH",
}

# TensorType.
FLOAT32 = 0
FLOAT16 = 1
INT32 = 2

_DTYPES = {FLOAT32: np.float32, FLOAT16: np.float16, INT32: np.int32}


class Table:
    """One flatbuffer table: field i is read through the vtable, absent fields give None."""

    def __init__(self, buf, pos):
        self.buf = buf
        self.pos = pos
        vtable = pos - struct.unpack_from("<i", buf, pos)[0]
        self.vtable = vtable
        self.vtable_size = struct.unpack_from("<H", buf, vtable)[0]

    def _offset(self, field):
        entry = 4 + 2 * field
        if entry >= self.vtable_size:
            return 0
        return struct.unpack_from("<H", self.buf, self.vtable + entry)[0]

    def scalar(self, field, fmt, default=0):
        o = self._offset(field)
        if not o:
            return default
        return struct.unpack_from("<" + fmt, self.buf, self.pos + o)[0]

    def _indirect(self, field):
        o = self._offset(field)
        if not o:
            return None
        at = self.pos + o
        return at + struct.unpack_from("<I", self.buf, at)[0]

    def table(self, field):
        at = self._indirect(field)
        return None if at is None else Table(self.buf, at)

    def vector(self, field):
        """(start, length) of a vector field, or None."""
        at = self._indirect(field)
        if at is None:
            return None
        return at + 4, struct.unpack_from("<I", self.buf, at)[0]

    def scalars(self, field, fmt):
        v = self.vector(field)
        if v is None:
            return []
        start, n = v
        size = struct.calcsize("<" + fmt)
        return [struct.unpack_from("<" + fmt, self.buf, start + i * size)[0] for i in range(n)]

    def bytes(self, field):
        v = self.vector(field)
        if v is None:
            return b""
        start, n = v
        return bytes(self.buf[start : start + n])

    def string(self, field):
        return self.bytes(field).decode("utf-8")

    def tables(self, field):
        v = self.vector(field)
        if v is None:
            return []
        start, n = v
        result = []
        for i in range(n):
            at = start + 4 * i
            result.append(Table(self.buf, at + struct.unpack_from("<I", self.buf, at)[0]))
        return result


class Tensor:
    def __init__(self, index, shape, dtype, buffer, name):
        self.index = index
        self.shape = shape
        self.dtype = dtype
        self.buffer = buffer
        self.name = name


class Operator:
    def __init__(self, kind, custom_code, inputs, outputs, options, custom_options):
        self.kind = kind
        self.custom_code = custom_code
        self.inputs = inputs
        self.outputs = outputs
        # The builtin options table, or None.
        self.options = options
        self.custom_options = custom_options


class Model:
    """The first subgraph of a TFLite model: tensors, operators in order, inputs and outputs."""

    def __init__(self, data):
        buf = bytearray(data)
        root = Table(buf, struct.unpack_from("<I", buf, 0)[0])
        self.buffers = [b.bytes(0) for b in root.tables(4)]
        codes = []
        for code in root.tables(1):
            builtin = code.scalar(3, "i", 0)
            deprecated = code.scalar(0, "b", 0)
            codes.append((max(builtin, deprecated), code.string(1)))
        graph = root.tables(2)[0]
        self.tensors = []
        for i, t in enumerate(graph.tables(0)):
            self.tensors.append(
                Tensor(i, t.scalars(0, "i"), t.scalar(1, "b", 0), t.scalar(2, "I", 0), t.string(3))
            )
        self.inputs = graph.scalars(1, "i")
        self.outputs = graph.scalars(2, "i")
        self.operators = []
        for op in graph.tables(3):
            builtin, custom = codes[op.scalar(0, "I", 0)]
            kind = BUILTIN_NAMES.get(builtin, "BUILTIN_%d" % builtin)
            self.operators.append(
                Operator(
                    kind,
                    custom,
                    op.scalars(1, "i"),
                    op.scalars(2, "i"),
                    op.table(4),
                    op.bytes(5),
                )
            )

    def constant(self, index):
        """The tensor's stored data as an array of its shape, or None when it has none."""
        t = self.tensors[index]
        data = self.buffers[t.buffer] if t.buffer < len(self.buffers) else b""
        if not data:
            return None
        return np.frombuffer(data, dtype=_DTYPES[t.dtype]).reshape(t.shape).copy()


# Options of the builtin operators, as (field, format, default) per name.
def conv_options(op):
    o = op.options
    return {
        "padding": o.scalar(0, "b", 0),  # 0 SAME, 1 VALID
        "stride_w": o.scalar(1, "i", 1),
        "stride_h": o.scalar(2, "i", 1),
        "activation": o.scalar(3, "b", 0),
        "dilation_w": o.scalar(4, "i", 1),
        "dilation_h": o.scalar(5, "i", 1),
    }


def depthwise_options(op):
    o = op.options
    return {
        "padding": o.scalar(0, "b", 0),
        "stride_w": o.scalar(1, "i", 1),
        "stride_h": o.scalar(2, "i", 1),
        "depth_multiplier": o.scalar(3, "i", 1),
        "activation": o.scalar(4, "b", 0),
        "dilation_w": o.scalar(5, "i", 1),
        "dilation_h": o.scalar(6, "i", 1),
    }


def pool_options(op):
    o = op.options
    return {
        "padding": o.scalar(0, "b", 0),
        "stride_w": o.scalar(1, "i", 1),
        "stride_h": o.scalar(2, "i", 1),
        "filter_w": o.scalar(3, "i", 1),
        "filter_h": o.scalar(4, "i", 1),
        "activation": o.scalar(5, "b", 0),
    }


def activation_options(op):
    """ADD and MUL: the fused activation only."""
    return {"activation": op.options.scalar(0, "b", 0) if op.options else 0}


def resize_options(op):
    o = op.options
    return {
        "align_corners": bool(o.scalar(2, "B", 0)) if o else False,
        "half_pixel_centers": bool(o.scalar(3, "B", 0)) if o else False,
    }


def mean_options(op):
    return {"keep_dims": bool(op.options.scalar(0, "B", 0)) if op.options else False}


def transpose_conv_options(op):
    """The custom transposed convolution keeps (padding, stride_w, stride_h) as three int32s,
    the padding counted from 1 (1 SAME, 2 VALID)."""
    padding, stride_w, stride_h = struct.unpack_from("<iii", op.custom_options, 0)
    return {"padding": padding, "stride_w": stride_w, "stride_h": stride_h}


# Fused activations.
ACT_NONE = 0
ACT_RELU = 1
ACT_RELU6 = 3
