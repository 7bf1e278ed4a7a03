// A room camera's per-frame colour conversion: the decoder's I420 into the RGBA the receiver
// keeps, at the sizes the cameras send.
#include "Platform/Media/YUV420Converter.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace lumetra {
namespace {

void BM_YUV420ToRGBA(benchmark::State& state) {
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const int chromaWidth = (width + 1) / 2;
    std::vector<std::uint8_t> y(std::size_t(width * height));
    std::vector<std::uint8_t> u(std::size_t(chromaWidth * ((height + 1) / 2)));
    std::vector<std::uint8_t> v(u.size());
    for (std::size_t i = 0; i < y.size(); ++i)
        y[i] = std::uint8_t(16 + i % 220);
    for (std::size_t i = 0; i < u.size(); ++i) {
        u[i] = std::uint8_t(16 + (i * 7) % 225);
        v[i] = std::uint8_t(16 + (i * 13) % 225);
    }
    YUV420Picture picture;
    picture.planes[0] = y.data();
    picture.planes[1] = u.data();
    picture.planes[2] = v.data();
    picture.strides[0] = width;
    picture.strides[1] = picture.strides[2] = chromaWidth;
    picture.width = width;
    picture.height = height;
    picture.matrix = YUV420Picture::Matrix::bt709;
    auto out = PixelBuffer::make(width, height, PixelFormat::rgba);
    YUV420Converter converter;
    for (auto _ : state)
        benchmark::DoNotOptimize(converter.convert(picture, *out));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_YUV420ToRGBA)->Args({1280, 720})->Args({960, 540})->Args({1920, 1080});

}  // namespace
}  // namespace lumetra
