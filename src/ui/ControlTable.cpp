/*
 * Holds the table that assigns the converter's options, buttons and labels to the tabs of the
 * window, together with their captions and hints. Callers read the whole table through
 * ControlPlaces or look up one row by control name with FindControlPlace. ControlTableMismatches
 * compares the table with the separate option table in both directions, so that an option added,
 * renamed or moved in one of them shows up as a message. The data is constant, and no function
 * here changes any state.
 */
#include "ui/ControlTable.h"

#include <set>

#include "core/ConversionOptions.h"

namespace marovin::ui {

// The order is fixed by the tab numbers in kPlaces, which index this array: 0 is General and 7 is
// Views. The captions are also compared, letter for letter, with the tab names in the option
// table, so rewording one here means rewording it there too.
const char* const kTabCaptions[kTabCount] = {"General", "Geometry", "Texture", "Mesh",
                                             "Sound",   "Lights",   "Terrain", "Views"};

namespace {

using R = ControlRole;

// Options the main window shows outside the tabs.
const char* const kOutsideTabs[] = {"ComboInFileName", "TextOutFileName", "CheckRescanFile"};

// The first number in a row is the tab, an index into kTabCaptions. An option's name must be
// spelled as in the option table, letter case included, or ControlTableMismatches reports it.
// Buttons and labels state their role at the end of the row, because they have no entry in the
// option table. Options that form one choice, such as the three for Conventions, repeat the same
// text in each of their rows, so a rewording has to be made in all of them.
const ControlPlace kPlaces[] = {
    // General
    {"CheckHeadlight", 0, 0, "Headlight", "Turn on VRML headlight by default"},
    {"ListMovement", 0, 0, "Navigation", "Default VRML movement"},
    {"TextMoverTriggerMargin", 0, 0, "Mover Trigger Margin",
     "Put this much space around triggers to make ProximitySensors. Larger ones are easier to 'hit'"},
    {"TextTeleHtOff", 0, 0, "Tele Ht Off:", "Extra height in Unreal units to add to teleporters"},
    {"CheckShowTriggers", 0, 0, "Show Triggers", "Puts a translucent box around triggers and teleport entries"},
    {"OptionVRML97", 0, 1, "VRML97", "Where possible, use VRML97 conventions", "Conventions"},
    {"OptionFlux", 0, 1, "Flux", "Where possible, use Flux (X3D) conventions", "Conventions"},
    {"OptionContact", 0, 1, "Contact", "Where possible, use Contact conventions", "Conventions"},
    {"CheckXMLtoo", 0, 1, "XML too?", "Output a .xml file so you can see what the x3d looks like in Internet Explorer"},
    {"CheckMakePreloadScript", 0, 1, "Make image pre-load javascript",
     "Will generate javascript you can paste into HTML that preloads your texture files"},
    {"TextJavascriptURL", 0, 1, "URL:", "Base URL for images to preload (empty for default)"},
    {"CheckBeep", 0, 1, "Beep when done", "Play system beep when done processing"},
    // Geometry
    {"TextScale", 1, 0, "Scale", "Scaling factor applied to whole map"},
    {"CheckDoGeometry", 1, 0, "Convert Geometry", "Convert geometry or not"},
    {"CheckBuildCSG", 1, 0, "Build the world by CSG (carve subtracted brushes)",
     "Carve the world out of solid space as the editor does: walls, floors and ceilings where subtracted brushes meet solid"},
    {"CheckMovers", 1, 0, "Do Movers", "Convert Movers"},
    {"CheckBuildBrush", 1, 0, "Just 'Build Brush'",
     "Ignores CSG, just do the 'Builder' brush, which may be an intersection with the whole map"},
    {"CheckTranslucentSolid", 1, 0, "Translucent Solid", "Treat translucent textures in Build Brush as 'glass'"},
    {"CheckEnclose", 1, 0, "Enclose scene in Transform",
     "Put a Transform node over the whole scene (in case you need to animate it)"},
    {"CheckCCW", 1, 0, "CCW", "Reverse all face orientations"},
    {"CheckAppendDash", 1, 0, "Append '-'", "Append '-' to file name when CCW is False", nullptr, true},
    {"CheckCreaseAngle", 1, 0, "Use Crease Angle", ""},
    {"TextCreaseAngle", 1, 0, "", "", nullptr, true},
    {"OptionIFSs", 1, 1, "Seperate IFSs", "One IFS per Unreal polygon", "Polygons To..."},
    {"OptionMeshes", 1, 1, "Mesh IFSs", "Combine Unreal polygons into one IFS per texture", "Polygons To..."},
    {"CheckBreakUpBB", 1, 1, "Break BB up", "Break Build Brush into seperate meshes"},
    {"CheckSkyZone", 1, 1, "Is SkyZone", "If the input file is the 'skyzone' part of a map"},
    {"CheckIsMesh", 1, 1, "Is Mesh", "If the input file is a 'mesh'"},
    {"CommandSkyZoneOptions", 1, 1, "SkyZone Options", "", nullptr, false, R::Button},
    // Texture
    {"TextSearchPathTxt", 2, 0, "Texture Path:", "The base path to your texture library"},
    {"CommandBrowseSearchPathTxt", 2, 0, "...", "", nullptr, true, R::Button},
    {"ListBMtypeOut", 2, 0, "Texture Type:", "Format of bitmaps to look for for normal surfaces"},
    {"ListMaskedBMtypeOut", 2, 0, "Masked Texture Type:", "Format to look for for textures marked 'Masked' (has Alpha)"},
    {"ListAniBMtypeOut", 2, 0, "Animated Texture Type:", "Format to use for 'movie' textures (not used currently)"},
    {"CheckIgnore", 2, 1, "Ignore No Tex.", "Ignore polygons which have no texture (or DefaultTexture) on them"},
    {"CheckConvertTextures", 2, 1, "Convert textures found in other formats",
     "A texture missing in the texture type but found in another image type is converted while it is placed"},
    {"TextTexPanScale", 2, 1, "Pan Scale:", "Scaling factor applied to UV Texture Pan speed"},
    {"TextAmbientInfluence", 2, 1, "Ambient Influence:",
     "0 to 1, ambient lights contribute this much light to the surfaces"},
    {"CommandTextureDestPathOptions", 2, 1, "Folder Options...", "Set filename and path options", nullptr, false,
     R::Button},
    {"LabelUniqueMaterials", 2, 1, "Unique Materials: 0", "", nullptr, false, R::Label},
    // Mesh
    {"CheckDoMeshes", 3, 0, "Convert Meshes", "Process meshes or not"},
    {"TextSearchPathMesh", 3, 0, "Mesh Path:", "Static Mesh Search Path"},
    {"CommandBrowseSearchPathMesh", 3, 0, "...", "", nullptr, true, R::Button},
    {"TextMeshScale", 3, 0, "Scale:", "Apply this scale to all meshes (normally 1)"},
    {"CheckMeshAppendCCW", 3, 0, "Append '-' to CCW=False files", ""},
    {"CheckInlineWRL", 3, 1, "Inline WRL", "Look for and include .WRL mesh files"},
    {"CheckInlineX3D", 3, 1, "Inline X3D", "Look for and include .X3D mesh files"},
    {"CheckReportMissingMeshes", 3, 1, "Report unprocessed actors (as missing meshes)",
     "In UEd2, meshes are ambiguous. If such things are found, do you care?"},
    {"CommandMeshDestPathOptions", 3, 1, "Folder Options...", "Set filename and path options", nullptr, false,
     R::Button},
    // Sound
    {"CheckDoSounds", 4, 0, "Convert Sounds", "Convert sounds or not"},
    {"TextSearchPathSnd", 4, 0, "Sound Path:", "Sound file search path"},
    {"CommandBrowseSearchPathSnd", 4, 0, "...", "", nullptr, true, R::Button},
    {"TextSoundRadiusScale", 4, 0, "Radius Scale:", ""},
    {"CommandSoundDestPathOptions", 4, 1, "Folder Options...", "Set filename and path options", nullptr, false,
     R::Button},
    // Lights
    {"CheckDoLights", 5, 0, "Convert Lights", "Convert lights or not"},
    {"CheckOutputStaticLights", 5, 0, "Output Static Lights", "Outputs all lights. If Off, only dynamic lights are output"},
    {"CheckIgnoreBlackLight", 5, 0, "Ignore Black Lights", "Do not convert lights whose RGB values are all zero"},
    {"CheckLightTransform", 5, 0, "Wrap in transform", "Enclose VRML light in transform"},
    {"CheckFog", 5, 0, "Do Fog", "Look for Fog in LevelInfo, then other ZoneInfos"},
    {"TextLightRadiusScale", 5, 1, "Light Radius Scale:", "Scale light radii by this amount (normally 1)"},
    {"OptionIntensityOverride", 5, 1, "Use this Intensity", "Force light intensity to this VRML brightness",
     "Intensity"},
    {"TextLightIntensity", 5, 1, "", "Force light intensity to this VRML brightness", "Intensity", true},
    {"OptionIntensityHack", 5, 1, "Scale RGB to Intensity",
     "Light RGB scale to 'full' and Intesity scaled to 'Brightness'", "Intensity"},
    // Terrain
    {"CheckDoTerrain", 6, 0, "Convert Terrain", "Convert terrain or not"},
    {"TextTerrainScale", 6, 0, "Scale:", "Apply this scale to VRML XZ coords (not height)"},
    {"ListTerrainBMtypeOut", 6, 0, "Heightmap Texture Type:", "Format of bitmaps to look for for terrain height map"},
    {"OptionTerrainEG", 6, 1, "As ElevationGrid", "Output VRML Eleveation Grid", "Heightmap To...."},
    {"OptionTerrainIFS", 6, 1, "As IFS", "Output VRML IFS instead of ElevationGrid", "Heightmap To...."},
    // Views
    {"CheckOutputPlayerStarts", 7, 0, "Player Starts", "Output PlayerStarts as Viewpoints"},
    {"CheckOutputFlyThru", 7, 0, "Fly Thru", "Output InerpolationPoints as a fly-through"},
    {"CheckOutputFlyThruViewpoints", 7, 0, "Fly Thru Viewpoints",
     "In addition to fly-thru, output a Viewpoint for each InterpolationPoin"},
    {"CheckShowFlyThru", 7, 0, "Show Fly Thru", ""},
    {"CheckFlyThruDelay", 7, 0, "Delay before starting Fly Thru:", ""},
    {"TextFlyThruDelay", 7, 0, "", "Seconds to delay after loading scene before starting fly-thru", nullptr, true},
    {"TextBezierSubD", 7, 0, "Smooth:", "Bezier smoothness, between 0 and .5"},
    {"CheckMakeDefaultViewpoint", 7, 1, "Generate Default Viewpoint", "", "Default Viewpoint"},
    {"OptionDefViewAsProxSensor", 7, 1, "Force binding via proximity sensor",
     "Ensure the default viewpoint is active via proximity sensor", "Default Viewpoint"},
    {"OptionDefViewAsScript", 7, 1, "Force binding via script", "Ensure the default viewpoint is active via javascript",
     "Default Viewpoint"},
    {"OptionDefViewPSAuto", 7, 1, "Auto", "", "Proximity Sensor Size"},
    {"OptionDefViewPSSize", 7, 1, "Size:", "", "Proximity Sensor Size"},
    {"TextVProxSizeX", 7, 1, "", "The X component", "Proximity Sensor Size", true},
    {"TextVProxSizeY", 7, 1, "", "The Y component", "Proximity Sensor Size", true},
    {"TextVProxSizeZ", 7, 1, "", "The Z component", "Proximity Sensor Size", true},
};

}  // namespace

// The span refers to the constant table itself and copies nothing, so it stays valid for as long
// as the program runs. Its order is that of the rows above.
std::span<const ControlPlace> ControlPlaces() { return kPlaces; }

// Compares the names exactly, so checkfog does not find CheckFog. The pointer leads into the
// constant table and may be kept; the caller has to test for null, which is the answer for names
// outside the tabs such as TextOutFileName as well as for unknown ones.
const ControlPlace* FindControlPlace(const std::string& control) {
  for (const ControlPlace& p : kPlaces)
    if (control == p.Control) return &p;
  return nullptr;
}

// Returns one readable message per disagreement, and an empty list when the two tables agree.
// Messages about placed rows come first, in table order, followed by those about options without a
// place. One row can cause several messages, since a failed check does not end the checks on that
// row.
std::vector<std::string> ControlTableMismatches() {
  std::vector<std::string> out;
  // Gathers the names of all rows, whatever their role. It serves twice: to notice a repeated name
  // during the first loop, and to answer in the second loop whether an option has a row, so the
  // first loop must have finished by then.
  std::set<std::string> placed;
  for (const ControlPlace& p : kPlaces) {
    // insert reports in second whether the name was new. A name with three rows therefore gives
    // this message twice, once for each row after its first.
    if (!placed.insert(p.Control).second) out.push_back(std::string(p.Control) + " is placed twice");
    // Valid tabs run from 0 to kTabCount - 1. A row outside that range is reported here and goes
    // on to the role checks, so the caption comparison further down has to repeat the range test
    // before it uses the number as an index.
    if (p.Tab < 0 || p.Tab >= kTabCount) out.push_back(std::string(p.Control) + " sits on no tab");
    // The null test comes first, as a button such as CommandSkyZoneOptions is not expected to be
    // found. The name of the entry found is then compared back with the row's own, so a row counts
    // as known only when both are spelled identically, whatever FindOption accepts as a match.
    bool known = FindOption(p.Control) && std::string(FindOption(p.Control)->Control) == p.Control;
    // Role and option table must agree both ways: a row with the option role needs an entry there,
    // and a button or label must not have one. A mistyped option name thus gives a message here
    // and, under its correct name, another from the second loop.
    if (p.Role == ControlRole::Option && !known)
      out.push_back(std::string(p.Control) + " is placed but is no option");
    if (p.Role != ControlRole::Option && known)
      out.push_back(std::string(p.Control) + " is an option placed as a button or label");
    // The option table names each option's tab for the command line's help: both must agree.
    if (known && p.Tab >= 0 && p.Tab < kTabCount && FindOption(p.Control)->Tab &&
        std::string(FindOption(p.Control)->Tab) != kTabCaptions[p.Tab])
      out.push_back(std::string(p.Control) + " sits on " + kTabCaptions[p.Tab] + " but the option table says " +
                    FindOption(p.Control)->Tab);
  }
  // These names are exempt only from the test for a missing place. They are not looked for in the
  // first loop, so giving one of them a row on a tab as well would not be reported as a conflict.
  std::set<std::string> outside(std::begin(kOutsideTabs), std::end(kOutsideTabs));
  // Checks the other direction, from the option table to the rows. An option newly added there as
  // CheckNew, with no row in kPlaces, would give "CheckNew has no place on a tab"; either a row or
  // an entry in kOutsideTabs settles it.
  for (const OptionEntry& e : OptionTable()) {
    if (outside.count(e.Control)) continue;
    if (!placed.count(e.Control)) out.push_back(std::string(e.Control) + " has no place on a tab");
  }
  return out;
}

}  // namespace marovin::ui
