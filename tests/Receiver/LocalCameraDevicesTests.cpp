/*
 * Checks two things kept per camera identity: the device node it was last set on, and the GPU
 * texture its frames are uploaded into. The node test needs no GPU, the texture test does.
 * Forgetting an identity drops it from both lookups.
 */
#include "Receiver/LocalCameraDevices.h"

#include "Platform/GPU/Texture.h"
#include "Platform/Media/PixelBuffer.h"
#include "TestSupport/GPUTestSupport.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using Ids = std::vector<std::string>;

TEST(LocalCameraDevices, CamerasAreFoundByTheirNodeUntilForgotten) {
    LocalCameraDevices devices;
    devices.setNode("usb-b", "/dev/video0");
    devices.setNode("usb-a", "/dev/video0");
    devices.setNode("usb-c", "/dev/video2");
    // Two cameras may share a node, and the identities come back sorted: "usb-b" was set first but
    // is listed second.
    EXPECT_EQ(devices.identitiesOn("/dev/video0"), (Ids{"usb-a", "usb-b"}));
    EXPECT_EQ(devices.identitiesOn("/dev/video4"), Ids{});

    devices.setNode("usb-b", "/dev/video4");
    EXPECT_EQ(devices.identitiesOn("/dev/video0"), Ids{"usb-a"}) << "a camera moved to another port";
    devices.forget("usb-a");
    EXPECT_EQ(devices.identitiesOn("/dev/video0"), Ids{});
    EXPECT_EQ(devices.identitiesOn("/dev/video4"), Ids{"usb-b"});
}

TEST(LocalCameraDevices, EachCameraKeepsOneTextureUntilItsSizeChanges) {
    LUMETRA_REQUIRE_GPU();
    testing::gpuDevice();
    auto frame = PixelBuffer::make(4, 2, PixelFormat::rgba);
    ASSERT_TRUE(frame);
    LocalCameraDevices devices;
    ASSERT_TRUE(devices.upload("usb-a", *frame));
    const Texture* first = devices.texture("usb-a");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->width(), 4);
    ASSERT_TRUE(devices.upload("usb-a", *frame));
    EXPECT_EQ(devices.texture("usb-a"), first) << "the same size reuses the texture";

    auto larger = PixelBuffer::make(8, 4, PixelFormat::rgba);
    ASSERT_TRUE(larger);
    // The pointer in `first` must not be followed after this upload, since the new size may
    // replace the texture it points to. That is why the width is read through a fresh lookup
    // below.
    ASSERT_TRUE(devices.upload("usb-a", *larger));
    ASSERT_NE(devices.texture("usb-a"), nullptr);
    EXPECT_EQ(devices.texture("usb-a")->width(), 8);
    EXPECT_EQ(devices.texture("usb-b"), nullptr);

    devices.forget("usb-a");
    EXPECT_EQ(devices.texture("usb-a"), nullptr);
}

}  // namespace
}  // namespace lumetra
