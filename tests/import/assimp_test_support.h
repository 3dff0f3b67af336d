// What the assimp front end's tests share: the committed test files, small
// text edits that must find what they change, lookups in what was read, and
// a small COLLADA rig written here.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/character.h"

namespace assimp_test {

// DRAVIK_TEST_DATA_DIR has to be a string literal defined by the build; without it this header
// doesn't compile. The path is joined as text and never looked up, so a misspelt name shows up
// where the file is opened.
inline std::string dataPath(const std::string& name) { return std::string(DRAVIK_TEST_DATA_DIR) + "/" + name; }

// Changes the first match and leaves later ones alone, so `from` must be long enough to pick out
// the intended place. A miss records a fatal failure and returns with `text` untouched, but
// ASSERT_NE leaves this helper and not the calling test, which runs on with the unedited text
// unless it checks for the failure. ASSERT_NE also needs the void return type.
inline void replaceOnce(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    // The length cut out is that of `from`, so `to` may be shorter, longer or empty, which deletes
    // the match.
    text.replace(at, from.size(), to);
}

// Gives the first index when a name repeats and -1 when there is none, without recording a test
// failure. Compare the result with -1 before using it as an index: cast to size_t it becomes a
// huge number.
inline int jointNamed(const ImportCharacter& c, const std::string& name) {
    for (size_t j = 0; j < c.joints.size(); ++j)
        if (c.joints[j].name == name) return static_cast<int>(j);
    return -1;
}

// Matches any part of a line, case included. An empty list gives false.
inline bool anyLineHas(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

// A small COLLADA rig written here: centimetres, Z up; six joints in a
// chain; a quad skinned with six influences on one vertex (weights summing
// to 1.38), one (0.94) on another, none on a third; the quad's node hangs
// below J2; two animation clips on one timeline.
inline std::string chainDae(const std::string& j1Matrix = "1 0 0 0 0 1 0 0 0 0 1 1 0 0 0 1",
                     const std::string& weightsV = "0 0 1 1 2 2 3 3 4 4 5 5 1 6 2 7 3 8") {
    // Each pass opens a joint's node here and leaves it open, so the next joint lands inside it
    // and the six form a chain. The closing tags gather apart and follow after the last joint.
    std::string joints;
    std::string close;
    for (int j = 0; j < 6; ++j) {
        const std::string id = "J" + std::to_string(j);
        // The translation is the fourth number of each row, so the twelfth number is the step
        // along Z. J0 sits at 0 and the others one unit above their parent, which puts J3 at 3 and
        // J5 at 5. The inverse binds further down hold -0 to -5 to match; another `j1Matrix` moves
        // the rest pose away from them.
        const std::string matrix = j == 0   ? "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1"
                                   : j == 1 ? j1Matrix
                                            : "1 0 0 0 0 1 0 0 0 0 1 1 0 0 0 1";
        // The joint's sid is what the skin's Name_array lists, its id is what a channel target
        // such as J1/transform starts from, and the matrix's sid is the second half of that
        // target. Renaming one means renaming the others.
        joints += "<node id=\"" + id + "\" name=\"" + id + "\" sid=\"" + id +
                  "\" type=\"JOINT\"><matrix sid=\"transform\">" + matrix + "</matrix>\n";
        // Added while J2 is still open and closed at once, so the quad is a child of J2 and a
        // sibling of J3.
        if (j == 2)
            joints +=
                "<node id=\"Quad\" name=\"Quad\" type=\"NODE\"><instance_controller url=\"#quad-skin\">"
                "<skeleton>#J0</skeleton></instance_controller></node>\n";
        close += "</node>";
    }
    // The XML declaration must be the very first text, hence no newline after the opening bracket.
    // `weightsV` holds joint and weight index pairs: vcount 6 1 2 0 takes nine pairs, so a
    // well-formed replacement has 18 numbers. By default vertex 1 gets 0.94 on J1, vertex 2 gets
    // 0.5 each on J2 and J3. Bend turns J1 a quarter about Z over seconds 0 to 1; Lift moves J2
    // from 2 to 3 and back over seconds 2 to 3, so its keys don't start at zero.
    return R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="centimeter" meter="0.01"/><up_axis>Z_UP</up_axis></asset>
  <library_geometries><geometry id="quad-mesh" name="quad"><mesh>
    <source id="quad-pos"><float_array id="quad-pos-array" count="12">0 0 0 1 0 0 1 0 1 0 0 1</float_array>
      <technique_common><accessor source="#quad-pos-array" count="4" stride="3">
        <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
      </accessor></technique_common></source>
    <vertices id="quad-verts"><input semantic="POSITION" source="#quad-pos"/></vertices>
    <polylist count="1"><input semantic="VERTEX" source="#quad-verts" offset="0"/><vcount>4</vcount><p>0 1 2 3</p></polylist>
  </mesh></geometry></library_geometries>
  <library_controllers><controller id="quad-skin"><skin source="#quad-mesh">
    <bind_shape_matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</bind_shape_matrix>
    <source id="skin-joints"><Name_array id="skin-joints-array" count="6">J0 J1 J2 J3 J4 J5</Name_array>
      <technique_common><accessor source="#skin-joints-array" count="6" stride="1"><param name="JOINT" type="name"/></accessor></technique_common></source>
    <source id="skin-binds"><float_array id="skin-binds-array" count="96">
      1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1  1 0 0 0 0 1 0 0 0 0 1 -1 0 0 0 1  1 0 0 0 0 1 0 0 0 0 1 -2 0 0 0 1
      1 0 0 0 0 1 0 0 0 0 1 -3 0 0 0 1  1 0 0 0 0 1 0 0 0 0 1 -4 0 0 0 1  1 0 0 0 0 1 0 0 0 0 1 -5 0 0 0 1</float_array>
      <technique_common><accessor source="#skin-binds-array" count="6" stride="16"><param name="TRANSFORM" type="float4x4"/></accessor></technique_common></source>
    <source id="skin-weights"><float_array id="skin-weights-array" count="9">0.3 0.3 0.2 0.2 0.2 0.18 0.94 0.5 0.5</float_array>
      <technique_common><accessor source="#skin-weights-array" count="9" stride="1"><param name="WEIGHT" type="float"/></accessor></technique_common></source>
    <joints><input semantic="JOINT" source="#skin-joints"/><input semantic="INV_BIND_MATRIX" source="#skin-binds"/></joints>
    <vertex_weights count="4">
      <input semantic="JOINT" source="#skin-joints" offset="0"/><input semantic="WEIGHT" source="#skin-weights" offset="1"/>
      <vcount>6 1 2 0</vcount><v>)" +
           weightsV + R"(</v>
    </vertex_weights>
  </skin></controller></library_controllers>
  <library_animations>
    <animation id="bend">
      <source id="bend-in"><float_array id="bend-in-array" count="2">0 1</float_array>
        <technique_common><accessor source="#bend-in-array" count="2" stride="1"><param name="TIME" type="float"/></accessor></technique_common></source>
      <source id="bend-out"><float_array id="bend-out-array" count="32">1 0 0 0 0 1 0 0 0 0 1 1 0 0 0 1  0 -1 0 0 1 0 0 0 0 0 1 1 0 0 0 1</float_array>
        <technique_common><accessor source="#bend-out-array" count="2" stride="16"><param name="TRANSFORM" type="float4x4"/></accessor></technique_common></source>
      <sampler id="bend-sampler"><input semantic="INPUT" source="#bend-in"/><input semantic="OUTPUT" source="#bend-out"/></sampler>
      <channel source="#bend-sampler" target="J1/transform"/>
    </animation>
    <animation id="lift">
      <source id="lift-in"><float_array id="lift-in-array" count="3">2 2.5 3</float_array>
        <technique_common><accessor source="#lift-in-array" count="3" stride="1"><param name="TIME" type="float"/></accessor></technique_common></source>
      <source id="lift-out"><float_array id="lift-out-array" count="48">1 0 0 0 0 1 0 0 0 0 1 2 0 0 0 1  1 0 0 0 0 1 0 0 0 0 1 3 0 0 0 1  1 0 0 0 0 1 0 0 0 0 1 2 0 0 0 1</float_array>
        <technique_common><accessor source="#lift-out-array" count="3" stride="16"><param name="TRANSFORM" type="float4x4"/></accessor></technique_common></source>
      <sampler id="lift-sampler"><input semantic="INPUT" source="#lift-in"/><input semantic="OUTPUT" source="#lift-out"/></sampler>
      <channel source="#lift-sampler" target="J2/transform"/>
    </animation>
  </library_animations>
  <library_animation_clips>
    <animation_clip id="Bend" name="Bend" start="0" end="1"><instance_animation url="#bend"/></animation_clip>
    <animation_clip id="Lift" name="Lift" start="2" end="3"><instance_animation url="#lift"/></animation_clip>
  </library_animation_clips>
  <library_visual_scenes><visual_scene id="Scene" name="Scene">
)" + joints +
           close +
           R"(
  </visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#Scene"/></scene>
</COLLADA>
)";
}

}  // namespace assimp_test
