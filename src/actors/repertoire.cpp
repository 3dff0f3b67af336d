/*
 * Reads a repertoire file into one style table per action and picks the animation that best fits a
 * style request. load measures the document, then registers each entry's animation and hands its
 * profile to the action it names. addAnimation only collects profiles and marks the matrix stale;
 * the next chooseAnimation rebuilds it once and scores its rows through weightAt. Rows and columns
 * are numbered in order of addition, and both the sums and the ties depend on that numbering.
 */
#include "actors/repertoire.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "actors/actor_xml.h"
#include "animation/animation_registry.h"

namespace {
// The sorts and the binary search in weightAt must share this order; the weight plays no part in
// it.
bool byColumn(const Action::Weight& a, const Action::Weight& b) { return a.column < b.column; }
}  // namespace

void Action::addAnimation(const std::string& animationName, const StyleWeights& profile) {
    if (profiles.count(animationName)) return;
    // Keys run 0, 1, 2 and so on without gaps, so a key is also the row number in the matrix.
    animationOrder[static_cast<int>(animationOrder.size())] = animationName;
    profiles[animationName] = profile;
    for (const auto& style : profile) {
        if (!styleColumns.count(style.first)) {
            const int column = static_cast<int>(styleColumns.size());
            styleColumns[style.first] = column;
        }
    }
    matrixStale = true;
}

// rowStarts gets one more entry than there are rows. Three animations listing 2, 0 and 1 styles
// give 0, 2, 2, 3: the second row is empty and the third holds element 2 alone.
void Action::rebuildMatrix() {
    weightMatrix.clear();
    rowStarts.assign(1, 0);
    for (const auto& row : animationOrder) {
        const auto profile = profiles.find(row.second);
        if (profile != profiles.end()) {
            for (const auto& style : profile->second) {
                const auto column = styleColumns.find(style.first);
                if (column != styleColumns.end())
                    weightMatrix.push_back({static_cast<size_t>(column->second), style.second});
            }
            // The iterator is taken after the row's push_back calls, which may move the storage.
            // The sort is needed because a profile is walked by style name while columns are
            // numbered by first appearance.
            const auto first = weightMatrix.begin() + static_cast<std::ptrdiff_t>(rowStarts.back());
            std::sort(first, weightMatrix.end(), byColumn);
        }
        rowStarts.push_back(weightMatrix.size());
    }
    matrixStale = false;
}

float Action::weightAt(size_t row, size_t column) const {
    // The last entry of rowStarts only closes the final row, so it does not start a row of its
    // own.
    if (matrixStale || row + 1 >= rowStarts.size()) return 0.0f;
    const auto first = weightMatrix.begin() + static_cast<std::ptrdiff_t>(rowStarts[row]);
    const auto last = weightMatrix.begin() + static_cast<std::ptrdiff_t>(rowStarts[row + 1]);
    const auto found = std::lower_bound(first, last, Weight{column, 0.0f}, byColumn);
    // The search stops at the first column not below the wanted one, so a style the row lacks
    // gives the end or a greater column, and both mean 0.
    return found != last && found->column == column ? found->weight : 0.0f;
}

namespace {
// Lives as long as the program, so both chooseAnimation functions can return a reference to it
// when there is no choice.
const std::string kNoAnimation;
}  // namespace

const std::string& Action::chooseAnimation(const StyleWeights& requested) {
    if (animationOrder.empty()) return kNoAnimation;
    if (matrixStale) rebuildMatrix();

    // Only the requested columns can add to a score: every other product is
    // 0 times a stored (finite) weight, +0, which leaves a partial sum as it
    // was. So the sum over the requested columns in column order is the sum
    // over all columns, to the bit.
    request.clear();
    for (const auto& style : requested) {
        const auto column = styleColumns.find(style.first);
        if (column != styleColumns.end()) request.push_back({static_cast<size_t>(column->second), style.second});
    }
    // The request arrives in name order; sorting by column fixes the order of the float additions,
    // on which rounding depends.
    std::sort(request.begin(), request.end(), byColumn);

    // Every product and partial sum is a float, summed from column 0 up.
    int best = 0;
    float bestScore = 0.0f;
    for (const auto& row : animationOrder) {
        const size_t r = static_cast<size_t>(row.first);
        float score = 0.0f;
        for (const Weight& q : request) {
            const float product = q.weight * weightAt(r, q.column);
            score = score + product;
        }
        // Row 0 is taken whatever its score, so an empty request or negative scores still give an
        // animation. The strict comparison leaves ties with the earlier row: scores 0, 1, 1 choose
        // row 1.
        if (row.first == 0 || score > bestScore) {
            best = row.first;
            bestScore = score;
        }
    }
    // best is a key already in the map, so the subscript inserts nothing.
    return animationOrder[best];
}

namespace {

// The weight of one "att": the "w" attribute read as a double; missing, not
// a number, infinite or negative gives 1.0.
float styleWeight(const TiXmlElement& att) {
    double value = 0.0;
    if (att.QueryDoubleAttribute("w", &value) != TIXML_SUCCESS) return 1.0f;
    // Stored weights must be finite, because chooseAnimation skips unrequested columns on the
    // ground that 0 times a weight is 0.
    if (!std::isfinite(value) || value < 0.0) return 1.0f;
    const float weight = static_cast<float>(value);
    // A finite double such as 1e300 does not fit a float, so the result is tested again after the
    // cast.
    return std::isfinite(weight) ? weight : 1.0f;
}

// At most kMaxRepertoireEntries entries, each with at most
// kMaxRepertoireStyles "att" children.
bool withinLimits(const TiXmlElement& animations) {
    size_t entries = 0;
    // Takes the same steps as the loop in load, so that what is counted here is what gets loaded
    // there.
    for (const TiXmlElement* entry = animations.FirstChildElement("anim"); entry; entry = entry->NextSiblingElement()) {
        if (++entries > kMaxRepertoireEntries) return false;
        size_t styles = 0;
        for (const TiXmlElement* att = entry->FirstChildElement("att"); att; att = att->NextSiblingElement("att"))
            if (++styles > kMaxRepertoireStyles) return false;
    }
    return true;
}

}  // namespace

bool Repertoire::load(const std::string& fileName_) {
    fileName = fileName_;

    TiXmlDocument document;
    if (!loadXmlFile(document, fileName)) {
        std::printf("Error loading actor file: %s\n", fileName.c_str());
        return false;
    }

    // A handle passes a missing node along as null, so the one test below covers both levels.
    TiXmlElement* animations = TiXmlHandle(&document).FirstChild("repetoire").FirstChild("animations").ToElement();
    if (!animations) {
        std::printf("Bad XML format - no animations node\n");
        return false;
    }

    // The whole file is measured before anything is loaded from it.
    if (!withinLimits(*animations)) {
        std::printf("Error loading actor file: %s\n", fileName.c_str());
        return false;
    }

    for (TiXmlElement* entry = animations->FirstChildElement("anim"); entry; entry = entry->NextSiblingElement()) {
        const char* name = entry->Attribute("name");
        if (!name) return false;
        // The animation is registered before the rest of its entry is checked, so it stays
        // registered even if the entry then proves malformed.
        if (!animationRegistry.loadAnimation(name, name)) return false;

        StyleWeights profile;
        for (TiXmlElement* att = entry->FirstChildElement("att"); att; att = att->NextSiblingElement("att")) {
            const char* style = att->Attribute("s");
            if (!style) {
                std::printf("Malformed animation %s\n", name);
                return false;
            }
            // When a style is repeated within one entry, the last weight wins.
            profile[style] = styleWeight(*att);
        }

        TiXmlElement* action = entry->FirstChildElement("action");
        if (!action) {
            std::printf("Malformed animation %s: no action node", name);
            return false;
        }
        const char* actionName = action->Attribute("s");
        if (!actionName) {
            std::printf("Malformed animation %s : no action name\n", name);
            return false;
        }

        auto found = actions.find(actionName);
        // Entries of one action need not stand together: the first creates the action and later
        // ones join it.
        if (found == actions.end()) found = actions.emplace(actionName, Action(actionName)).first;
        found->second.addAnimation(name, profile);
    }
    return true;
}

const std::string& Repertoire::chooseAnimation(const std::string& actionName, const StyleWeights& requested) {
    const auto found = actions.find(actionName);
    // Looked up with find, since a subscript would add an empty action for each unknown name.
    if (found == actions.end()) return kNoAnimation;
    return found->second.chooseAnimation(requested);
}
