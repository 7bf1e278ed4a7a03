#include "Platform/Audio/PulseAudioSources.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/operation.h>

#include <utility>

namespace lumetra {

namespace {

struct SourceQuery {
    pa_context* context = nullptr;
    AudioInputDevices::SourceList list;
    std::function<void(std::optional<AudioInputDevices::SourceList>)> completion;
    int operations = 0;  // operations of the server still referring to the query

    void answer(std::optional<AudioInputDevices::SourceList> result) {
        if (completion) {
            std::exchange(completion, {})(std::move(result));
        }
    }
};

// A server that goes away cancels the query's operations without calling their callbacks: their
// end is watched, so that a query cut off by a crash answers none. A context that its owner
// disconnects (terminated) is being torn down, and nobody waits for the answer any more.
bool track(pa_operation* operation, SourceQuery* query) {
    if (operation == nullptr) {
        return false;
    }
    ++query->operations;
    pa_operation_set_state_callback(
        operation,
        [](pa_operation* operation, void* data) {
            auto* query = static_cast<SourceQuery*>(data);
            const auto state = pa_operation_get_state(operation);
            if (state == PA_OPERATION_RUNNING) {
                return;
            }
            if (state == PA_OPERATION_CANCELLED) {
                if (pa_context_get_state(query->context) == PA_CONTEXT_TERMINATED) {
                    query->completion = {};
                }
                query->answer(std::nullopt);
            }
            if (--query->operations == 0) {
                query->answer(std::nullopt);  // nothing when the answer has been given
                delete query;
            }
        },
        query);
    pa_operation_unref(operation);
    return true;
}

}  // namespace

void queryPulseAudioSources(
    pa_context* context,
    std::function<void(std::optional<AudioInputDevices::SourceList>)> completion) {
    auto* query = new SourceQuery{context, {}, std::move(completion)};
    auto serverInfo = [](pa_context* context, const pa_server_info* info, void* data) {
        auto* query = static_cast<SourceQuery*>(data);
        if (info == nullptr) {
            query->answer(std::nullopt);
            return;
        }
        if (info->default_source_name != nullptr) {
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
            if (eol < 0) {
                query->answer(std::nullopt);
            } else {
                query->answer(std::move(query->list));
            }
        };
        if (!track(pa_context_get_source_info_list(context, sourceInfo, query), query)) {
            query->answer(std::nullopt);
        }
    };
    if (!track(pa_context_get_server_info(context, serverInfo, query), query)) {
        query->answer(std::nullopt);
        delete query;
    }
}

}  // namespace lumetra
