// The two XML files of a content folder the viewer runs: the actor file,
// which names the skeleton, the repertoire and the skin texture, and the
// repertoire, which lists each animation file with the action it plays and
// the style it plays it in. Both the baker and the importer write them here,
// so the viewer meets one layout. The element names are the viewer's own,
// "repetoire" included.
#pragma once

#include <string>
#include <vector>

// The files an actor file names, relative to its folder.
struct ActorFiles {
    std::string skeleton;
    std::string repertoire;
    std::string skin;
};

// One <anim> of a repertoire. An empty style writes no <att>; a style is
// written with weight 1.
struct RepertoireEntry {
    std::string animFile;
    std::string style;
    std::string action;
};

std::string actorXml(const ActorFiles& files);
std::string repertoireXml(const std::vector<RepertoireEntry>& entries);

// Text as an attribute value: & < > and " as their entities.
std::string xmlEscaped(const std::string& text);
