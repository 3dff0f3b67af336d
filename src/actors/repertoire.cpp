#include "actors/repertoire.h"

#include <tinyxml.h>

#include <cmath>
#include <cstdio>

#include "actors/actor_xml.h"
#include "animation/animation_registry.h"

void Action::addAnimation(const std::string& animationName, const StyleWeights& profile) {
    if (profiles.count(animationName)) return;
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

void Action::rebuildMatrix() {
    const size_t columns = styleColumns.size();
    weightMatrix.assign(profiles.size() * columns, 0.0f);
    for (const auto& row : animationOrder) {
        const auto profile = profiles.find(row.second);
        if (profile == profiles.end()) continue;
        for (const auto& style : profile->second) {
            const auto column = styleColumns.find(style.first);
            if (column == styleColumns.end()) continue;
            weightMatrix[static_cast<size_t>(row.first) * columns + static_cast<size_t>(column->second)] =
                style.second;
        }
    }
    matrixStale = false;
}

namespace {
const std::string kNoAnimation;
}  // namespace

const std::string& Action::chooseAnimation(const StyleWeights& requested) {
    if (animationOrder.empty()) return kNoAnimation;
    if (matrixStale) rebuildMatrix();

    const size_t columns = styleColumns.size();
    request.assign(columns, 0.0f);
    for (const auto& style : requested) {
        const auto column = styleColumns.find(style.first);
        if (column != styleColumns.end()) request[static_cast<size_t>(column->second)] = style.second;
    }

    // Every product and partial sum is a float, summed from column 0 up.
    int best = 0;
    float bestScore = 0.0f;
    for (const auto& row : animationOrder) {
        const float* weights = weightMatrix.data() + static_cast<size_t>(row.first) * columns;
        float score = 0.0f;
        for (size_t c = 0; c < columns; ++c) {
            const float product = request[c] * weights[c];
            score = score + product;
        }
        if (row.first == 0 || score > bestScore) {
            best = row.first;
            bestScore = score;
        }
    }
    return animationOrder[best];
}

namespace {

// The weight of one "att": the "w" attribute read as a double; missing, not
// a number, infinite or negative gives 1.0.
float styleWeight(const TiXmlElement& att) {
    double value = 0.0;
    if (att.QueryDoubleAttribute("w", &value) != TIXML_SUCCESS) return 1.0f;
    if (!std::isfinite(value) || value < 0.0) return 1.0f;
    const float weight = static_cast<float>(value);
    return std::isfinite(weight) ? weight : 1.0f;
}

}  // namespace

bool Repertoire::load(const std::string& fileName_) {
    fileName = fileName_;

    TiXmlDocument document;
    if (!loadXmlFile(document, fileName)) {
        std::printf("Error loading actor file: %s\n", fileName.c_str());
        return false;
    }

    TiXmlElement* animations = TiXmlHandle(&document).FirstChild("repetoire").FirstChild("animations").ToElement();
    if (!animations) {
        std::printf("Bad XML format - no animations node\n");
        return false;
    }

    for (TiXmlElement* entry = animations->FirstChildElement("anim"); entry; entry = entry->NextSiblingElement()) {
        const char* name = entry->Attribute("name");
        if (!name) return false;
        if (!animationRegistry.loadAnimation(name, name)) return false;

        StyleWeights profile;
        for (TiXmlElement* att = entry->FirstChildElement("att"); att; att = att->NextSiblingElement("att")) {
            const char* style = att->Attribute("s");
            if (!style) {
                std::printf("Malformed animation %s\n", name);
                return false;
            }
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
        if (found == actions.end()) found = actions.emplace(actionName, Action(actionName)).first;
        found->second.addAnimation(name, profile);
    }
    return true;
}

const std::string& Repertoire::chooseAnimation(const std::string& actionName, const StyleWeights& requested) {
    const auto found = actions.find(actionName);
    if (found == actions.end()) return kNoAnimation;
    return found->second.chooseAnimation(requested);
}
