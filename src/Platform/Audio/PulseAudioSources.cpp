#include "Platform/Audio/PulseAudioSources.h"

#include <pulse/context.h>
#include <pulse/introspect.h>

#include <memory>

namespace lumetra {

namespace {
struct SourceQuery {
    AudioInputDevices::SourceList list;
    std::function<void(std::optional<AudioInputDevices::SourceList>)> completion;
};
}  // namespace

void queryPulseAudioSources(
    pa_context* context,
    std::function<void(std::optional<AudioInputDevices::SourceList>)> completion) {
    auto* query = new SourceQuery{{}, std::move(completion)};
    auto serverInfo = [](pa_context* context, const pa_server_info* info, void* data) {
        auto* query = static_cast<SourceQuery*>(data);
        if (info != nullptr && info->default_source_name != nullptr) {
            query->list.defaultSource = info->default_source_name;
        }
        auto sourceInfo = [](pa_context*, const pa_source_info* info, int eol, void* data) {
            auto* query = static_cast<SourceQuery*>(data);
            if (eol == 0 && info != nullptr) {
                query->list.sources.push_back(
                    {info->name != nullptr ? info->name : "",
                     info->description != nullptr ? info->description : "",
                     int(info->sample_spec.channels), double(info->sample_spec.rate)});
                return;
            }
            std::unique_ptr<SourceQuery> done(query);
            if (eol < 0) {
                done->completion(std::nullopt);
            } else {
                done->completion(std::move(done->list));
            }
        };
        if (auto* operation = pa_context_get_source_info_list(context, sourceInfo, query)) {
            pa_operation_unref(operation);
        } else {
            std::unique_ptr<SourceQuery> done(query);
            done->completion(std::nullopt);
        }
    };
    if (auto* operation = pa_context_get_server_info(context, serverInfo, query)) {
        pa_operation_unref(operation);
    } else {
        std::unique_ptr<SourceQuery> done(query);
        done->completion(std::nullopt);
    }
}

}  // namespace lumetra
