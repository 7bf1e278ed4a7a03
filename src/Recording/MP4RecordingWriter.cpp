/*
 * Encodes pictures and sound and muxes the packets into one MP4 file. Encoded video is only queued
 * by the pipeline's callback; the next append or finishWriting takes it to the muxer, while audio
 * packets go there straight from the sink. Each picture is held until the next one arrives,
 * because its duration is the distance between the two. The first failure is kept in failure_, and
 * later appends return it.
 */
#include "Recording/MP4RecordingWriter.h"

#include <cmath>
#include <system_error>

namespace lumetra {

namespace {

RecordingError ffmpegFailure(const EncoderError& error) {
    return RecordingError::ffmpeg(error.code, error.text);
}

RecordingError encoderFailure(const EncoderError& error) {
    return RecordingError::encoderFailed(ffmpegFailure(error));
}

// A failure of the muxer or of the file under it: an errno is a POSIX error.
RecordingError outputFailure(const EncoderError& error) {
    return RecordingError::output(error.code, error.text);
}

}  // namespace

std::expected<std::unique_ptr<MP4RecordingWriter>, MP4RecordingWriter::SetupFailure>
MP4RecordingWriter::make(Setup setup) {
    using Failure = SetupFailure;
    if (!setup.file) {
        return std::unexpected(Failure{
            Stage::create, RecordingError::session(RecordingSessionError::writerSetupFailed)});
    }
    std::unique_ptr<MP4RecordingWriter> writer(new MP4RecordingWriter());
    writer->path_ = setup.file->path();
    writer->canvas_ = {setup.video.width, setup.video.height};
    writer->startedAtMonotonic_ = setup.startedAtMonotonic;

    // The callbacks keep this raw pointer. It stays valid when the unique_ptr is moved to the
    // caller, since the writer itself does not move.
    MP4RecordingWriter* self = writer.get();
    auto video = H264EncodePipeline::make(
        setup.video, [self](const H264Packet& packet) { self->takeVideoPacket(packet); });
    if (!video) {
        return std::unexpected(Failure{Stage::videoInput, encoderFailure(video.error())});
    }
    writer->video_ = std::move(*video);
    if (setup.audio) {
        // Without its encoder the file goes on with video only.
        if (auto audio =
                AACEncoder::make(*setup.audio, setup.audioInputRate, setup.audioInputChannels)) {
            writer->audio_ = std::move(*audio);
            writer->audioPriming_ = writer->audio_->initialPadding();
        }
    }

    // The muxer is made after the encoders because its track settings need their extradata, and
    // the audio frame size as well. A missing audio encoder leaves the audio track unset.
    MP4Muxer::Settings settings;
    const auto sps = writer->video_->extradata();
    settings.video = {
        setup.video.width, setup.video.height, {sps.begin(), sps.end()}, videoTimeScale};
    if (writer->audio_) {
        const auto config = writer->audio_->extradata();
        settings.audio = MP4Muxer::AudioTrack{writer->audio_->settings().sampleRate,
                                              writer->audio_->settings().channels,
                                              {config.begin(), config.end()},
                                              writer->audio_->frameSize()};
    }
    settings.fragmentSeconds = setup.fragmentInterval;
    auto muxer = MP4Muxer::make(std::move(setup.file), settings);
    if (!muxer) {
        return std::unexpected(Failure{Stage::create, outputFailure(muxer.error())});
    }
    writer->muxer_ = std::move(*muxer);
    if (auto started = writer->muxer_->start(); !started) {
        return std::unexpected(Failure{Stage::startWriting, outputFailure(started.error())});
    }
    writer->audioSink_ = [self](const AACPacket& packet) { self->onAudioPacket(packet); };
    return writer;
}

MP4RecordingWriter::~MP4RecordingWriter() {
    // Cancelled here, while the lock and the lists that takeVideoPacket uses still exist. video_
    // is empty when make gave up before the pipeline was there.
    if (video_) {
        video_->cancel();
    }
}

void MP4RecordingWriter::takeVideoPacket(const H264Packet& packet) {
    std::lock_guard guard(encodedLock_);
    EncodedPicture picture;
    // A spent picture brings its byte buffer along, so assign can reuse the capacity instead of
    // allocating for every packet.
    if (!spare_.empty()) {
        picture = std::move(spare_.back());
        spare_.pop_back();
    }
    picture.bytes.assign(packet.data.begin(), packet.data.end());
    picture.pts = packet.pts;
    picture.isKeyFrame = packet.isKeyFrame;
    encoded_.push_back(std::move(picture));
}

void MP4RecordingWriter::writeEncodedVideo() {
    {
        std::lock_guard guard(encodedLock_);
        // Only the swap needs the lock. Muxing happens outside it, so a slow file write does not
        // block the callback that delivers packets.
        draining_.swap(encoded_);
    }
    for (const EncodedPicture& picture : draining_) {
        onVideoPacket(H264Packet{picture.bytes, picture.isKeyFrame, picture.pts, picture.pts});
    }
    std::lock_guard guard(encodedLock_);
    for (EncodedPicture& picture : draining_) {
        spare_.push_back(std::move(picture));
    }
    draining_.clear();
}

// The time of the last picture the encoder accepted, which may not have reached the file yet.
std::optional<double> MP4RecordingWriter::lastEncodedPTS() const {
    if (!lastPTS_) {
        return std::nullopt;
    }
    return double(*lastPTS_) / videoTimeScale;
}

// Keeps the first error and returns that one, so a follow-on error cannot hide the cause.
RecordingError MP4RecordingWriter::fail(RecordingError error) {
    if (!failure_) {
        failure_ = std::move(error);
    }
    return *failure_;
}

RecordingError MP4RecordingWriter::failedEncoder(const EncoderError& error) {
    return fail(encoderFailure(error));
}

void MP4RecordingWriter::onVideoPacket(const H264Packet& packet) {
    if (failure_) {
        return;
    }
    // A picture held at 1000 with the next at 1040 is written with duration 40. The floor of 1
    // keeps the duration positive when the timestamps are equal or go back.
    if (holding_) {
        writeHeldVideo(std::max<std::int64_t>(packet.pts - heldPTS_, 1));
    }
    heldVideo_.assign(packet.data.begin(), packet.data.end());
    heldPTS_ = packet.pts;
    heldKey_ = packet.isKeyFrame;
    holding_ = true;
}

void MP4RecordingWriter::writeHeldVideo(std::int64_t duration) {
    // Cleared before the write, so a picture whose write fails is not tried again.
    holding_ = false;
    if (failure_) {
        return;
    }
    if (auto written = muxer_->writeVideo(heldVideo_, heldPTS_, duration, heldKey_); !written) {
        fail(outputFailure(written.error()));
        return;
    }
    lastDuration_ = duration;
}

void MP4RecordingWriter::onAudioPacket(const AACPacket& packet) {
    if (failure_) {
        return;
    }
    // The shift makes room for the encoder's priming samples: with a priming of 1024, a packet at
    // -1024 is written at 0.
    if (auto written =
            muxer_->writeAudio(packet.data, packet.pts + audioPriming_, audio_->frameSize());
        !written) {
        fail(outputFailure(written.error()));
    }
}

std::expected<void, RecordingError> MP4RecordingWriter::appendVideo(const PackedPixels& picture,
                                                                    std::int64_t pts) {
    if (failure_) {
        return std::unexpected(*failure_);
    }
    if (closed_) {
        return std::unexpected(RecordingError::session(RecordingSessionError::writerFailed));
    }
    // Packets from earlier pictures go to the muxer first, on the caller's thread.
    writeEncodedVideo();
    if (auto encoded = video_->encode(picture, pts, false); !encoded) {
        return std::unexpected(failedEncoder(encoded.error()));
    }
    // writeEncodedVideo returns nothing, so a failed write shows only in failure_. Checked before
    // the picture is counted.
    if (failure_) {
        return std::unexpected(*failure_);
    }
    ++framesAppended_;
    lastPTS_ = pts;
    return {};
}

std::expected<bool, RecordingError> MP4RecordingWriter::appendAudio(const AudioBufferView& buffer,
                                                                    double seconds) {
    if (failure_) {
        return std::unexpected(*failure_);
    }
    // A buffer that does not fit is refused with false, not an error, and the recording goes on.
    // Extra channels are accepted, but the sample rate must match exactly.
    if (!audio_ || closed_ || !std::isfinite(seconds) || buffer.frames == 0 || !buffer.hasData() ||
        buffer.channels < audio_->inputChannels() || buffer.sampleRate != audio_->inputRate()) {
        return false;
    }
    if (lastAudioSeconds_ && seconds <= *lastAudioSeconds_) {
        return false;
    }
    writeEncodedVideo();
    // end is where the sound so far ends in file time, with the same priming shift that
    // onAudioPacket applies. For 480 frames at 48000 Hz half is 0.005 s. With end at 1.000, a
    // buffer at 1.003 is appended directly, one at 0.990 is refused as overlap, and one at 1.020
    // first gets 960 samples of silence.
    const double rate = audio_->inputRate();
    const double end =
        double(audio_->nextSampleIndex() + audioPriming_) / audio_->settings().sampleRate;
    const double half = 0.5 * double(buffer.frames) / rate;
    const double gap = seconds - end;
    if (gap < -half) {
        return false;
    }
    if (gap > half) {
        if (auto filled = audio_->appendSilence(std::size_t(std::llround(gap * rate)), audioSink_);
            !filled) {
            return std::unexpected(failedEncoder(filled.error()));
        }
    }
    if (auto appended = audio_->append(buffer, audioSink_); !appended) {
        return std::unexpected(failedEncoder(appended.error()));
    }
    // The sink reports a failed audio write only through failure_, so it is read again before the
    // buffer counts as appended.
    if (failure_) {
        return std::unexpected(*failure_);
    }
    ++audioBuffersAppended_;
    lastAudioSeconds_ = seconds;
    return true;
}

std::expected<void, RecordingError> MP4RecordingWriter::finishWriting() {
    if (closed_) {
        return std::unexpected(
            failure_.value_or(RecordingError::session(RecordingSessionError::writerFailed)));
    }
    // Set before any work, so a second call gets an error and later appends are turned away even
    // if this one fails.
    closed_ = true;
    if (!failure_) {
        // The flush must come before the last drain, since it can still deliver packets.
        if (auto flushed = video_->flush(); !flushed) {
            failedEncoder(flushed.error());
        }
        writeEncodedVideo();
    }
    // The last picture has no successor to measure against, so it takes the duration of the one
    // written before it.
    if (holding_) {
        writeHeldVideo(lastDuration_);
    }
    if (!failure_ && audio_) {
        if (auto flushed = audio_->flush(audioSink_); !flushed) {
            failedEncoder(flushed.error());
        }
    }
    if (failure_) {
        // Every whole fragment already written stays playable.
        muxer_->close();
        return std::unexpected(*failure_);
    }
    if (auto finished = muxer_->finish(); !finished) {
        return std::unexpected(fail(outputFailure(finished.error())));
    }
    return {};
}

// After finishWriting the muxer is already dealt with and only the file is removed. An error from
// the removal is ignored.
void MP4RecordingWriter::discard() {
    if (!closed_) {
        closed_ = true;
        muxer_->close();
    }
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

}  // namespace lumetra
