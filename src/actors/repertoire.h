// Repertoire: which animation performs a named action in the style an actor
// asks for. Each action ("idle", "step_forward") owns a set of animations,
// each with a style profile (weights per style name); a request is another
// set of style weights, and the action answers with the animation whose
// profile has the greatest dot product with the request.
//
// Scores are computed in single precision, column by column, so that ties
// and near-ties come out the same everywhere. Ties go to the animation that
// was added first.
//
// Repertoire file (XML):
//   <repetoire>
//     <animations>
//       <anim name="step_a.anim">           name = registry name = file path
//         <att s="energetic" w="1"/>        zero or more style weights
//         <action s="step_forward"/>        required
//       </anim>
//       ...                                 every following sibling element
//     </animations>                         is an entry, whatever its name
//   </repetoire>
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// Style name -> weight. Used for animation profiles and for requests alike.
using StyleWeights = std::map<std::string, float>;

class Action {
public:
    Action() = default;
    explicit Action(const std::string& name_) : name(name_) {}

    // Adds one animation with its profile. The first profile given for an
    // animation stays; later additions of the same name are ignored.
    void addAnimation(const std::string& animationName, const StyleWeights& profile);
    // Refills weightMatrix from profiles, one row per animation in the order
    // added, one column per style in order of first appearance.
    void rebuildMatrix();
    // The animation whose profile scores highest against requested; styles
    // the action does not know are ignored. Empty when the action has no
    // animations. The name is the action's own, valid while it lives. Costs
    // time in proportion to the animations times the requested styles,
    // however many styles the action knows.
    const std::string& chooseAnimation(const StyleWeights& requested);
    // Element (row, column) of the matrix: the weight the row's animation
    // gives the column's style, 0 for a style it does not list.
    float weightAt(size_t row, size_t column) const;

    // One stored element of the matrix.
    struct Weight {
        size_t column;
        float weight;
    };

    std::string name;
    std::map<std::string, StyleWeights> profiles;
    bool matrixStale = true;
    // The matrix keeps only what the profiles list, row by row: row r is
    // weightMatrix[rowStarts[r]] up to weightMatrix[rowStarts[r + 1]], in
    // column order; every other element is 0. Its size is that of the
    // profiles, not animations times styles.
    std::vector<Weight> weightMatrix;
    std::vector<size_t> rowStarts;
    std::map<std::string, int> styleColumns;
    std::map<int, std::string> animationOrder;

private:
    // The requested styles this action knows, in column order; kept so a
    // choice allocates nothing once it has run.
    std::vector<Weight> request;
};

class Repertoire {
public:
    // Reads a repertoire file into this empty repertoire, loading every
    // animation it names into the animation registry. False on the first
    // fault, after one message on standard output:
    //   unreadable or not XML      "Error loading actor file: <file>\n"
    //   no "animations" element    "Bad XML format - no animations node\n"
    //   animation file refused     the animation registry's own message
    //   "att" without "s"          "Malformed animation <name>\n"
    //   no "action" element        "Malformed animation <name>: no action node"
    //   "action" without "s"       "Malformed animation <name> : no action name\n"
    //   "anim" without "name"      nothing
    //   more than kMaxRepertoireEntries entries or kMaxRepertoireStyles
    //   "att" in one entry         "Error loading actor file: <file>\n",
    //                              before any animation is loaded
    // Animations loaded before the fault stay in the animation registry.
    bool load(const std::string& fileName);
    // The chosen animation name, or empty when there is no such action.
    const std::string& chooseAnimation(const std::string& actionName, const StyleWeights& requested);

    std::map<std::string, Action> actions;
    // The file this repertoire was, or is being, read from.
    std::string fileName;
};
