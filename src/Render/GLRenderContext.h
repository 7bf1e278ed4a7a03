#pragma once

namespace lumetra {

class CommandQueue;
class GPUDevice;

// The one GPU device and command queue of the process: an OpenGL 4.5 context made through EGL
// on first use and current on the thread that first asks (the main thread). Both are none on
// a machine without OpenGL 4.5; the failure is logged once. Main thread.
namespace GLRenderContext {

GPUDevice* device();
// The device once made, without making it; null before. Any thread.
GPUDevice* existingDevice();
CommandQueue* sharedCommandQueue();

}  // namespace GLRenderContext

}  // namespace lumetra
