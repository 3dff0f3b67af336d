// What assimp 5.2 leaves undone with a COLLADA document, done from the
// document itself: the checks it skips before it reads the arrays (it reads
// past them, or ends the process on an assertion, on some bad indices), and
// the animation clips it merges into one.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "import/character.h"

class TiXmlElement;

// A COLLADA <animation_clip>: a named time range of the file's animations.
// assimp 5.2 reads the clips but files them under the wrong element, so it
// hands over one animation holding every clip; they are cut out again here.
struct ColladaClip {
    std::string name;
    double start = 0;
    double end = -1;                // below start: to the end of the keys
    std::set<std::string> nodeIds;  // nodes its animations drive, by the names assimp gives them
};

// Every <source> of the document holds the numbers its count says and its
// accessor reads within them; every skin's weight lists name joints and
// weights it has and cover every position of its mesh. False with one line
// in reason otherwise.
bool checkColladaDocument(const TiXmlElement* root, std::string& reason);

// The document's <animation_clip>s in order, their nodes by the names assimp
// gives them (a node's name attribute, else its id).
std::vector<ColladaClip> colladaClips(const TiXmlElement* root);

// The part of channel c from start to end (every key inside, the value at
// each end where no key falls), its times counted from start.
ImportChannel cutChannel(const ImportChannel& c, double start, double end);
