/*
 * Collects parameters whose closures read and write a look's fields through raw pointers. The
 * adding methods return the list itself, so calls can be chained, and the order of calls is the
 * order of the entries. The fields must stay at the same address for as long as a parameter is in
 * use.
 */
#include "Styles/TunableParameterList.h"

namespace lumetra {

TunableParameterList& TunableParameterList::value(std::string id, std::string title,
                                                  ParameterRange range, double originalDefault,
                                                  std::string format, double& field,
                                                  bool visibleInLibrary) {
    // The closures copy this pointer, so they do not depend on anything local to this call once it
    // returns.
    double* at = &field;
    parameters_.push_back({
        .id = std::move(id),
        .title = std::move(title),
        .range = range,
        .format = std::move(format),
        .originalDefault = originalDefault,
        .get = [at] { return *at; },
        .set = [at](double v) { *at = v; },
        .isVisibleInLibrary = visibleInLibrary,
    });
    return *this;
}

TunableParameterList& TunableParameterList::units(PixelUnitValue& field, const std::string& id,
                                                  const std::string& title, ParameterRange range,
                                                  const std::string& format) {
    // The returned entries are a temporary that lives until the loop ends, so each can be moved
    // out instead of copied.
    for (TunableParameter& parameter : field.parameters(id, title, range, format)) {
        parameters_.push_back(std::move(parameter));
    }
    return *this;
}

TunableParameterList& TunableParameterList::momentary(std::string id, std::string title,
                                                      LockedState<bool>& request) {
    LockedState<bool>* at = &request;
    parameters_.push_back({
        .id = std::move(id),
        .title = std::move(title),
        .range = {0, 1},
        .format = "%.0f",
        .originalDefault = 0,
        .get = [at] { return at->get() ? 1.0 : 0.0; },
        .set =
            [at](double v) {
                // Writing 0, as a reset to the default does, cannot cancel a waiting request; a
                // value that is not a number also fails this test.
                if (v >= 0.5) {
                    at->set(true);
                }
            },
        .isVisibleInLibrary = true,
    });
    return *this;
}

}  // namespace lumetra
