/*
 * Assigns each look a category by searching its text for keywords, then gathers the looks into
 * titled groups. Each group function passes the pipeline's list, a category order and a category
 * function to the groups template, which fills one bucket per category and emits the buckets in
 * that order. A category named in a rule or as a fallback must also stand in the matching order
 * array of the header, or its looks appear in no group.
 */
#include "UI/Library/PipelineCategoryClassifier.h"

#include "LiveStack/StylePipeline.h"
#include "Platform/Text/UnicodeText.h"

#include <initializer_list>
#include <map>

namespace lumetra::PipelineCategoryClassifier {

namespace {

struct Rule {
    std::string_view category;
    std::initializer_list<std::string_view> keywords;
};

// Rule order settles overlaps: the text "kick grain" is Beat, because that rule stands before
// Texture. Keywords also match inside longer words, so "backdrop" counts as "drop".
const std::initializer_list<Rule> styleRules = {
    {"Person", {"person"}},
    {"Beat", {"strobe", "kick", "strike", "blackout", "drop", "smear", "punch"}},
    {"Texture", {"dust", "haze", "ash", "ember", "grain"}},
    {"Motion", {"throb", "faint", "pulsing", "rotating", "kaleidoscope"}},
    {"Color",
     {"palette", "desaturate", "edges", "thermal", "bloom", "posterize", "halftone",
      "passthrough"}},
};

// "Framing" has no rule here: it is the fallback that effectCategory passes, though it is the
// first group shown.
const std::initializer_list<Rule> effectRules = {
    {"Person Cutout", {"silhouette", "mask"}},
};

// Tools stands first so that its longer phrases win: "edge particles" would otherwise fall to
// "particle" in Particles.
const std::initializer_list<Rule> visualizerRules = {
    {"Tools", {"debug", "threshold", "edge particles", "equalizer", "waist", "mask pixel"}},
    {"Silhouette",
     {"silhouette", "body", "person", "void", "contour", "backlight", "shadow",
      "white mask possession"}},
    {"Glitch",
     {"faint", "blackout", "whiteout", "signal", "scanline", "phantom", "chrome", "collapse",
      "debris", "ghost echo wall", "thousand", "burn", "destroyer", "crt", "shredder", "shatter",
      "furnace", "etch", "negative"}},
    {"Particles",
     {"swarm", "ink", "reaction", "flock", "feedback", "metaball", "life", "particle", "dust",
      "smoke"}},
    {"Lights",
     {"lightning", "bloom", "scanner", "plasma", "light", "halo", "infrared", "red alert",
      "constellation", "fiber", "lens", "metal", "portal", "stage", "palette", "grade", "color"}},
    {"Motion",
     {"mirror",  "tile",   "wall",        "kaleido",  "wave",      "ribbon",   "tunnel",
      "pulse",   "vortex", "orbit",       "carousel", "river",     "duplex",   "butterfly",
      "lattice", "delay",  "duplication", "dream",    "frequency", "wireframe"}},
};

std::string_view classify(const Tunable& look, const std::initializer_list<Rule>& rules,
                          std::string_view fallback) {
    // Only this text is lower-cased, so a keyword must itself be written in lower case to match.
    // The blank stops a one-word keyword from matching across the identifier's end and the name's
    // start.
    const std::string text =
        UnicodeText::lowercasedUTF8(std::string(look.id()) + " " + std::string(look.name()));
    for (const Rule& rule : rules) {
        for (std::string_view keyword : rule.keywords) {
            if (text.find(keyword) != std::string::npos) {
                return rule.category;
            }
        }
    }
    return fallback;
}

template <typename Look, std::size_t N>
std::vector<TunableBrowserGroup> groups(const std::vector<std::shared_ptr<Look>>& looks,
                                        const std::array<std::string_view, N>& order,
                                        std::string_view (*category)(const Tunable&)) {
    // The keys are views, so category must return text that outlives this call's map, as the
    // literals in the rules do.
    std::map<std::string_view, std::vector<std::shared_ptr<Tunable>>> buckets;
    for (const auto& look : looks) {
        if (look && look->isVisibleInLibrary()) {
            // Appending in the pipeline's order keeps that order within a group; the map's
            // alphabetical order plays no part, since the loop below follows order.
            buckets[category(*look)].push_back(look);
        }
    }
    std::vector<TunableBrowserGroup> result;
    for (std::string_view title : order) {
        auto found = buckets.find(title);
        if (found != buckets.end()) {
            // Moving the bucket out relies on each title standing once in order; a repeated one
            // would add a second, empty group.
            result.push_back({std::string(title), std::move(found->second)});
        }
    }
    return result;
}

}  // namespace

std::string_view styleCategory(const Tunable& style) {
    return classify(style, styleRules, "Other");
}

std::string_view effectCategory(const Tunable& effect) {
    return classify(effect, effectRules, "Framing");
}

std::string_view visualizerCategory(const Tunable& visualizer) {
    return classify(visualizer, visualizerRules, "Other");
}

std::vector<TunableBrowserGroup> styleGroups(const StylePipeline& pipeline) {
    return groups(pipeline.styles(), styleCategoryOrder, &styleCategory);
}

std::vector<TunableBrowserGroup> effectGroups(const StylePipeline& pipeline) {
    return groups(pipeline.effects(), effectCategoryOrder, &effectCategory);
}

std::vector<TunableBrowserGroup> visualizerGroups(const StylePipeline& pipeline) {
    return groups(pipeline.visualizers(), visualizerCategoryOrder, &visualizerCategory);
}

}  // namespace lumetra::PipelineCategoryClassifier
