// Writes large synthetic UnrealEd 2 levels for timing the converter.
//
//   marovin_genlevel actors OUT.t3d SIZE_MB   ordinary actors and small brushes until SIZE_MB MiB
//   marovin_genlevel brush  OUT.t3d POLYGONS  one additive brush holding a grid of POLYGONS quads
//   marovin_genlevel terrain OUT.t3d SIZE     a terrain of a SIZE x SIZE height map
//   marovin_genlevel bare|sounds|dynsounds|textures|longname OUT.t3d COUNT   scaling levels (see Usage)
//   marovin_genlevel rooms  OUT.t3d BRUSHES   rooms joined by corridors, with pillars and crates: a level
//                                             of BRUSHES box brushes at the same density whatever its size
//
// The output is the same for the same arguments (fixed seed, own random generator, own number
// formatting), with CR LF line ends as the editor writes them.

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

namespace marovin::bench {

namespace {

// Generates level text for timing runs. Run picks a writer by mode, and that writer formats actors
// and polygons line by line into the buffer of one LevelWriter, which goes to the file in pieces
// of about 4 MiB. Modes with random content hand one Rng down by reference, so the order of draws
// is part of the output: a draw added or moved changes what follows it. A failed write only sets a
// flag, which the loops test and the writers return. The terrain mode goes another way and builds
// its three files whole in memory.
constexpr std::size_t kFlushSize = 4u << 20;
constexpr std::uint64_t kSeed = 0x4d61726f76696e31ULL;

struct Vec {
    double x = 0, y = 0, z = 0;
};

// splitmix64: its sequence is fixed by definition, unlike the standard distributions.
struct Rng {
    // Starts at the fixed seed, so each level writer that declares its own Rng begins the same
    // sequence again.
    std::uint64_t state = kSeed;
};

std::uint64_t NextRandom(Rng& rng) {
    // The state moves on by a constant and the mixing below works on a copy. Unsigned 64-bit
    // arithmetic wraps, and the sequence relies on that.
    std::uint64_t z = (rng.state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Uniform in lo..hi inclusive.
long long RandomInt(Rng& rng, long long lo, long long hi) {
    // Needs hi >= lo. With hi = lo - 1 the span wraps to 0 and the remainder below divides by
    // zero, so callers with a possibly empty range must test first. For -8..8 the span is 17, the
    // remainder 0..16 and the result -8..8.
    const auto span = static_cast<std::uint64_t>(hi - lo) + 1;
    return lo + static_cast<long long>(NextRandom(rng) % span);
}

// Takes exactly one draw whatever the percentage. With 20, the values 0 to 19 out of 0..99 give
// true.
bool Chance(Rng& rng, int percent) { return RandomInt(rng, 0, 99) < percent; }

// A coordinate with six random decimals, as the editor leaves after free placement.
double RandomCoord(Rng& rng, long long range) {
    // Draws whole millionths and divides afterwards, so AppendFixed can print the value in its six
    // decimals. A range of 8192 draws from -8192000000..8192000000, which needs the 64-bit type.
    return static_cast<double>(RandomInt(rng, -range * 1000000, range * 1000000)) / 1e6;
}

// Text collects in buffer and flushed counts what has already left it. The file is opened and
// closed by Run, not here. Once failed is set nothing clears it, so testing it after a batch of
// lines is enough.
struct LevelWriter {
    std::FILE* file = nullptr;
    std::string buffer;
    std::uint64_t flushed = 0;
    bool failed = false;
};

void Flush(LevelWriter& out) {
    // An empty buffer is skipped, so a second Flush in a row does nothing. A short write counts as
    // a failure and is not tried again.
    if (!out.buffer.empty() &&
        std::fwrite(out.buffer.data(), 1, out.buffer.size(), out.file) != out.buffer.size())
        out.failed = true;
    // Counts the bytes even after a failed write, so the total means bytes produced. It is the
    // true file size only while failed is false.
    out.flushed += out.buffer.size();
    out.buffer.clear();
}

// Includes the text still waiting in the buffer, so a size target can be tested after each actor
// without forcing a write.
std::uint64_t BytesWritten(const LevelWriter& out) { return out.flushed + out.buffer.size(); }

// Every line must end here, including those built by appending to the buffer directly, because
// this is the only place where a growing buffer is emptied. Flush clears the string but does not
// replace it, so a reference to out.buffer held by a caller stays valid across the call.
void EndLine(LevelWriter& out) {
    out.buffer += "\r\n";
    if (out.buffer.size() >= kFlushSize) Flush(out);
}

void Line(LevelWriter& out, std::string_view text) {
    out.buffer += text;
    EndLine(out);
}

void AppendInt(std::string& s, long long v) {
    // The largest 64-bit value has 20 digits, so 24 places are enough.
    char digits[24];
    int n = 0;
    const bool negative = v < 0;
    // Negating in unsigned arithmetic also works for the lowest long long, whose positive
    // counterpart does not fit the signed type.
    unsigned long long u = negative ? 0ULL - static_cast<unsigned long long>(v)
                                    : static_cast<unsigned long long>(v);
    // Digits come out lowest first and are appended backwards: 405 is stored as 5, 0, 4. The test
    // stands at the end so that 0 still writes one digit.
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (negative) s += '-';
    while (n > 0) s += digits[--n];
}

// Fixed point with six decimals; width pads the integer part with zeros, forceSign writes "+".
void AppendFixed(std::string& s, double v, int width, bool forceSign) {
    // Works in whole millionths from here on, so rounding happens once and can carry into the
    // integer part: 0.9999999 becomes 1000000 and prints as 1.000000. The magnitude of v must stay
    // below about 9.2e12 for the product to fit.
    const long long micro = std::llround(v * 1e6);
    // A negative zero, or a negative value that rounds to zero, keeps its minus sign: -0.0 with
    // width 5 and forceSign prints -00000.000000.
    const bool negative = micro < 0 || (micro == 0 && std::signbit(v));
    const unsigned long long a =
        micro < 0 ? 0ULL - static_cast<unsigned long long>(micro) : static_cast<unsigned long long>(micro);
    if (negative)
        s += '-';
    else if (forceSign)
        s += '+';
    char digits[24];
    int n = 0;
    unsigned long long whole = a / 1000000;
    do {
        digits[n++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    // Pads only up to width, and a longer integer part is written in full. For -64 with width 5
    // there are two digits, so three zeros go in front: -00064.000000.
    for (int i = n; i < width; ++i) s += '0';
    while (n > 0) s += digits[--n];
    s += '.';
    unsigned long long frac = a % 1000000;
    // Filled from the back so leading zeros of the fraction survive: 500 millionths become 000500.
    // The array has no terminating zero, which is why the append below gives its length.
    char fraction[6];
    for (int i = 5; i >= 0; --i) {
        fraction[i] = static_cast<char>('0' + frac % 10);
        frac /= 10;
    }
    s.append(fraction, 6);
}

// "+00128.000000,-00064.000000,+00000.500000" as in polygon records.
void AppendPolyVector(std::string& s, const Vec& v) {
    AppendFixed(s, v.x, 5, true);
    s += ',';
    AppendFixed(s, v.y, 5, true);
    s += ',';
    AppendFixed(s, v.z, 5, true);
}

// "Key=(X=1.000000,Z=2.000000)"; the editor leaves out zero components and whole zero values.
void PropVector(LevelWriter& out, std::string_view key, const Vec& v) {
    // Compares exactly with zero, and a negative zero counts as zero too. A vector at the origin
    // therefore produces no line at all, not an empty pair of brackets.
    if (v.x == 0 && v.y == 0 && v.z == 0) return;
    std::string& s = out.buffer;
    s += "    ";
    s += key;
    s += "=(";
    bool first = true;
    const std::array<std::pair<const char*, double>, 3> parts{{{"X=", v.x}, {"Y=", v.y}, {"Z=", v.z}}};
    for (const auto& [name, value] : parts) {
        if (value == 0) continue;
        // The comma depends on whether a component was already written, not on its position, so
        // (0, 2, 3) gives Y=2.000000,Z=3.000000 without a leading comma.
        if (!first) s += ',';
        s += name;
        AppendFixed(s, value, 1, false);
        first = false;
    }
    s += ')';
    EndLine(out);
}

void PropRotator(LevelWriter& out, std::string_view key, long long pitch, long long yaw, long long roll) {
    // Follows the same omission rules as PropVector, but with whole numbers. A caller that draws a
    // random angle of 0 gets no line.
    if (pitch == 0 && yaw == 0 && roll == 0) return;
    std::string& s = out.buffer;
    s += "    ";
    s += key;
    s += "=(";
    bool first = true;
    const std::array<std::pair<const char*, long long>, 3> parts{{{"Pitch=", pitch}, {"Yaw=", yaw}, {"Roll=", roll}}};
    for (const auto& [name, value] : parts) {
        if (value == 0) continue;
        if (!first) s += ',';
        s += name;
        AppendInt(s, value);
        first = false;
    }
    s += ')';
    EndLine(out);
}

void PropInt(LevelWriter& out, std::string_view key, long long v) {
    out.buffer += "    ";
    out.buffer += key;
    out.buffer += '=';
    AppendInt(out.buffer, v);
    EndLine(out);
}

// Six decimals without padding or plus sign, so 0.5 is written as 0.500000.
void PropFloat(LevelWriter& out, std::string_view key, double v) {
    out.buffer += "    ";
    out.buffer += key;
    out.buffer += '=';
    AppendFixed(out.buffer, v, 1, false);
    EndLine(out);
}

// The value goes out exactly as given. Quotes, class prefixes and closing apostrophes must already
// be part of it.
void PropText(LevelWriter& out, std::string_view key, std::string_view value) {
    out.buffer += "    ";
    out.buffer += key;
    out.buffer += '=';
    out.buffer += value;
    EndLine(out);
}

// Must be paired with EndActor under the same name, which is written once in the header and again
// as the last property.
void BeginActor(LevelWriter& out, std::string_view cls, std::string_view name) {
    out.buffer += "Begin Actor Class=";
    out.buffer += cls;
    out.buffer += " Name=";
    out.buffer += name;
    EndLine(out);
}

void EndActor(LevelWriter& out, std::string_view name) {
    PropText(out, "Name", name);
    Line(out, "End Actor");
}

// Takes two draws, the leaf first and then the zone number. Location comes last and is left out
// when it is the origin. The references to LevelInfo0 rely on the LevelInfo actor that the writers
// put first in the map.
void CommonLines(LevelWriter& out, Rng& rng, std::string_view tag, const Vec& location) {
    Line(out, "    Level=LevelInfo'MyLevel.LevelInfo0'");
    PropText(out, "Tag", tag);
    out.buffer += "    Region=(Zone=LevelInfo'MyLevel.LevelInfo0',iLeaf=";
    AppendInt(out.buffer, RandomInt(rng, 0, 4000));
    out.buffer += ",ZoneNumber=";
    AppendInt(out.buffer, RandomInt(rng, 1, 4));
    out.buffer += ')';
    EndLine(out);
    PropVector(out, "Location", location);
}

// Returns a string of its own. Callers that pass it on as a view must keep it alive, either in a
// local variable or as a temporary within the same call.
std::string NumberedName(std::string_view base, long long n) {
    std::string name(base);
    AppendInt(name, n);
    return name;
}

// Describes one polygon for WritePolygon. The item and texture are views that own nothing, so
// their text must outlive the write. Callers may reuse one object for many polygons, in which case
// every field they do not set again keeps its previous value.
struct Polygon {
    std::string_view item = "OUTSIDE";
    std::string_view texture;
    long long flags = 0;
    int link = 0;
    Vec origin, normal, textureU, textureV;
    bool hasPan = false;
    int panU = 0, panV = 0;
    // Room for four corners at most. Only the first vertexCount are written, so a triangle may
    // leave an old fourth corner behind.
    std::array<Vec, 4> vertices{};
    int vertexCount = 4;
};

void WritePolygon(LevelWriter& out, const Polygon& p) {
    std::string& s = out.buffer;
    s += "          Begin Polygon Item=";
    s += p.item;
    // Texture, Flags and Pan are left out when empty, zero or switched off, while Link is written
    // even when it is 0.
    if (!p.texture.empty()) {
        s += " Texture=";
        s += p.texture;
    }
    if (p.flags != 0) {
        s += " Flags=";
        AppendInt(s, p.flags);
    }
    s += " Link=";
    AppendInt(s, p.link);
    EndLine(out);
    s += "             Origin   ";
    AppendPolyVector(s, p.origin);
    EndLine(out);
    s += "             Normal   ";
    AppendPolyVector(s, p.normal);
    EndLine(out);
    // The flag decides, not the values: a pan of 0, 0 is still written when hasPan is set.
    if (p.hasPan) {
        s += "             Pan      U=";
        AppendInt(s, p.panU);
        s += " V=";
        AppendInt(s, p.panV);
        EndLine(out);
    }
    s += "             TextureU ";
    AppendPolyVector(s, p.textureU);
    EndLine(out);
    s += "             TextureV ";
    AppendPolyVector(s, p.textureV);
    EndLine(out);
    // The corners keep their given order, which sets the winding of the face. Nothing here checks
    // it against the normal.
    for (int i = 0; i < p.vertexCount; ++i) {
        s += "             Vertex   ";
        AppendPolyVector(s, p.vertices[i]);
        EndLine(out);
    }
    Line(out, "          End Polygon");
}

// SmallBrush takes its range from size(), but BoxBrush draws 0..7 directly, so a change in the
// number of names has to be made there as well.
constexpr std::array<std::string_view, 8> kTextures{"Floor1", "Wall2", "Metal3", "Trim4",
                                                    "Panel5", "Grate6", "Rock7", "Ceil8"};

// The name LevelInfo0 is fixed because the Level and Region lines of the other actors refer to it.
// The title is put between quotes without escaping.
void LevelInfo(LevelWriter& out, std::string_view title) {
    BeginActor(out, "LevelInfo", "LevelInfo0");
    out.buffer += "    Title=\"";
    out.buffer += title;
    out.buffer += '"';
    EndLine(out);
    Line(out, "    Author=\"marovin_genlevel\"");
    Line(out, "    IdealPlayerCount=\"4-8\"");
    Line(out, "    AmbientBrightness=8");
    Line(out, "    Level=LevelInfo'MyLevel.LevelInfo0'");
    Line(out, "    Tag=LevelInfo");
    Line(out, "    Region=(Zone=LevelInfo'MyLevel.LevelInfo0',iLeaf=-1)");
    EndActor(out, "LevelInfo0");
}

// A cube (6 quads) or a wedge (2 triangles, 3 quads) of random size.
void SmallBrush(LevelWriter& out, Rng& rng, long long n) {
    // Brush and model share the number, and the model name has to match in the Begin Brush line
    // and in the Brush property after the polygon list.
    const std::string name = NumberedName("Brush", n);
    const std::string model = NumberedName("Model", n);
    BeginActor(out, "Brush", name);
    PropText(out, "CsgOper", Chance(rng, 80) ? "CSG_Add" : "CSG_Subtract");
    // When taken, this needs a second draw for the X scale, which falls between 0.5 and 4 in steps
    // of 0.5. The PostScale below does the same for Y with 0.25 to 2.
    if (Chance(rng, 15)) {
        out.buffer += "    MainScale=(Scale=(X=";
        AppendFixed(out.buffer, static_cast<double>(RandomInt(rng, 1, 8)) / 2, 1, false);
        out.buffer += ",Z=2.000000),SheerAxis=SHEER_ZX)";
        EndLine(out);
    } else {
        Line(out, "    MainScale=(SheerAxis=SHEER_ZX)");
    }
    if (Chance(rng, 10)) {
        out.buffer += "    PostScale=(Scale=(Y=";
        AppendFixed(out.buffer, static_cast<double>(RandomInt(rng, 1, 8)) / 4, 1, false);
        out.buffer += "),SheerAxis=SHEER_ZX)";
        EndLine(out);
    } else {
        Line(out, "    PostScale=(SheerAxis=SHEER_ZX)");
    }
    if (Chance(rng, 20)) PropInt(out, "PolyFlags", 32);
    // Braced initialisation evaluates from left to right, so x, y and z take their draws in a
    // fixed order. The values are multiples of 16, up to 8192 sideways and 2048 in height.
    const Vec location{static_cast<double>(RandomInt(rng, -512, 512) * 16),
                       static_cast<double>(RandomInt(rng, -512, 512) * 16),
                       static_cast<double>(RandomInt(rng, -128, 128) * 16)};
    CommonLines(out, rng, "Brush", location);
    // A quarter of the brushes draw a turn of 0 to 3 times 16384, quarter turns in Unreal's
    // 65536-unit circle. A turn of 0 writes nothing, so about 19 in 100 brushes get a Rotation
    // line.
    PropRotator(out, "Rotation", 0, Chance(rng, 25) ? RandomInt(rng, 0, 3) * 16384 : 0, 0);
    PropVector(out, "OldLocation", Vec{location.x + 16, location.y + 16, location.z});
    Line(out, "    bSelected=True");

    out.buffer += "    Begin Brush Name=";
    out.buffer += model;
    EndLine(out);
    Line(out, "       Begin PolyList");
    // Half sizes from 8 to 256 in steps of 8. The corners lie at plus and minus these values
    // around the brush's own origin.
    const double x = static_cast<double>(RandomInt(rng, 1, 32) * 8);
    const double y = static_cast<double>(RandomInt(rng, 1, 32) * 8);
    const double z = static_cast<double>(RandomInt(rng, 1, 32) * 8);
    const bool wedge = Chance(rng, 30);
    const std::string_view texA = kTextures[RandomInt(rng, 0, kTextures.size() - 1)];
    const std::string_view texB = kTextures[RandomInt(rng, 0, kTextures.size() - 1)];
    Polygon p;
    // Fills the shared Polygon, writes it and counts Link up, so the faces are numbered from 0 in
    // call order. The first corner doubles as the origin, so each list needs at least one corner
    // and no more than four.
    auto emit = [&](Vec normal, Vec u, Vec v, std::initializer_list<Vec> verts, std::string_view tex) {
        p.normal = normal;
        p.textureU = u;
        p.textureV = v;
        p.vertexCount = 0;
        for (const Vec& vert : verts) p.vertices[p.vertexCount++] = vert;
        p.origin = p.vertices[0];
        p.texture = tex;
        // Takes one draw when the first chance hits and two otherwise, so the number of draws per
        // face is not constant.
        p.flags = Chance(rng, 5) ? 1 : (Chance(rng, 5) ? 4 : 0);
        p.hasPan = Chance(rng, 10);
        // Both pans are drawn even when hasPan is false and they will not be written.
        p.panU = static_cast<int>(RandomInt(rng, -8, 8) * 8);
        p.panV = static_cast<int>(RandomInt(rng, -8, 8) * 8);
        WritePolygon(out, p);
        ++p.link;
    };
    if (wedge) {
        // Slope from the top edge at -x down to the bottom edge at +x.
        const double len = std::sqrt(4 * x * x + 4 * z * z);
        // Unit normal of the slope, at right angles to its downward direction (2x, 0, -2z). With x
        // = 24 and z = 32, len is 80, the normal is (0.8, 0, 0.6) and the V axis passed below is
        // (-0.6, 0, 0.8), pointing up the slope.
        const Vec slopeN{2 * z / len, 0, 2 * x / len};
        // The corners of each face run counter-clockwise as seen from outside, in agreement with
        // the normal given first. Reordering them would turn the face around.
        emit({0, 1, 0}, {1, 0, 0}, {0, 0, -1}, {{-x, y, -z}, {-x, y, z}, {x, y, -z}}, texB);
        emit({0, -1, 0}, {-1, 0, 0}, {0, 0, -1}, {{x, -y, -z}, {-x, -y, z}, {-x, -y, -z}}, texB);
        emit(slopeN, {0, 1, 0}, {-2 * x / len, 0, 2 * z / len},
             {{-x, -y, z}, {x, -y, -z}, {x, y, -z}, {-x, y, z}}, texA);
        emit({0, 0, -1}, {0, -1, 0}, {-1, 0, 0}, {{-x, y, -z}, {x, y, -z}, {x, -y, -z}, {-x, -y, -z}}, texA);
        emit({-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {{-x, -y, -z}, {-x, -y, z}, {-x, y, z}, {-x, y, -z}}, texB);
    } else {
        emit({0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {{-x, -y, z}, {x, -y, z}, {x, y, z}, {-x, y, z}}, texA);
        emit({0, 0, -1}, {0, -1, 0}, {-1, 0, 0}, {{-x, y, -z}, {x, y, -z}, {x, -y, -z}, {-x, -y, -z}}, texA);
        emit({0, 1, 0}, {1, 0, 0}, {0, 0, -1}, {{-x, y, -z}, {-x, y, z}, {x, y, z}, {x, y, -z}}, texB);
        emit({0, -1, 0}, {-1, 0, 0}, {0, 0, -1}, {{x, -y, -z}, {x, -y, z}, {-x, -y, z}, {-x, -y, -z}}, texB);
        emit({1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {{x, y, -z}, {x, y, z}, {x, -y, z}, {x, -y, -z}}, texB);
        emit({-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {{-x, -y, -z}, {-x, -y, z}, {-x, y, z}, {-x, y, -z}}, texB);
    }
    Line(out, "       End PolyList");
    Line(out, "    End Brush");
    out.buffer += "    Brush=Model'MyLevel.";
    out.buffer += model;
    out.buffer += '\'';
    EndLine(out);
    // The pivot offset, when present, is the lowest corner of the brush's own box. None of its
    // parts is zero, because the half sizes start at 8.
    if (Chance(rng, 20)) PropVector(out, "PrePivot", Vec{-x, -y, -z});
    EndActor(out, name);
}

void LightActor(LevelWriter& out, Rng& rng, long long n, long long triggerCount) {
    // One draw decides the class: 0 to 9 gives a spotlight, 10 to 14 a triggered light and the
    // rest plain lights.
    const int kind = static_cast<int>(RandomInt(rng, 0, 99));
    const bool spot = kind < 10;
    // Without the count test, the tag draw below would ask for 0..-1 while no trigger exists yet,
    // and RandomInt would divide by zero. Until the first trigger is written, these draws become
    // plain lights.
    const bool triggered = kind >= 10 && kind < 15 && triggerCount > 0;
    // The three classes share one counter, so the numbers have gaps within a class: Light0 may be
    // followed by Spotlight1 and Light2.
    const std::string name = NumberedName(spot ? "Spotlight" : (triggered ? "TriggerLight" : "Light"), n);
    BeginActor(out, spot ? "Spotlight" : (triggered ? "TriggerLight" : "Light"), name);
    if (triggered) {
        Line(out, "    bInitiallyOn=True");
        PropFloat(out, "ChangeTime", 0.5);
    }
    const Vec location{RandomCoord(rng, 8192), RandomCoord(rng, 8192), RandomCoord(rng, 2048)};
    // A triggered light takes as its tag the Event of a trigger already written: with 3 triggers
    // it is trig0, trig1 or trig2. The temporary string lives until the call returns, which is
    // long enough for the view.
    CommonLines(out, rng, triggered ? NumberedName("trig", RandomInt(rng, 0, triggerCount - 1)) : std::string(spot ? "Spotlight" : "Light"),
                location);
    if (spot) {
        // Drawn in separate statements because C++ leaves the order in which function arguments
        // are evaluated open, and two draws inside one call could come out swapped with another
        // compiler. The pitch is at least one unit below level, so the line is never left out.
        const long long pitch = -RandomInt(rng, 1, 16384);
        const long long yaw = RandomInt(rng, -32768, 32767);
        PropRotator(out, "Rotation", pitch, yaw, 0);
    }
    PropVector(out, "OldLocation", Vec{location.x + 16, location.y + 16, location.z});
    Line(out, "    bSelected=True");
    if (!spot && Chance(rng, 15)) Line(out, "    LightType=LT_Flicker");
    if (!spot && Chance(rng, 40)) Line(out, "    LightEffect=LE_Cylinder");
    PropInt(out, "LightBrightness", RandomInt(rng, 16, 255));
    if (Chance(rng, 70)) PropInt(out, "LightHue", RandomInt(rng, 0, 255));
    if (Chance(rng, 70)) PropInt(out, "LightSaturation", RandomInt(rng, 0, 255));
    PropInt(out, "LightRadius", RandomInt(rng, 4, 64));
    if (spot) PropInt(out, "LightCone", RandomInt(rng, 16, 200));
    if (Chance(rng, 5)) {
        Line(out, "    AmbientSound=Sound'AmbModern.Looping.buzz1'");
        PropInt(out, "SoundRadius", RandomInt(rng, 8, 64));
    }
    EndActor(out, name);
}

void PlayerStartActor(LevelWriter& out, Rng& rng, long long n) {
    const std::string name = NumberedName("PlayerStart", n);
    BeginActor(out, "PlayerStart", name);
    Line(out, "    bSinglePlayerStart=False");
    // The number of entries is drawn once, before the loop, and each entry then takes one draw. At
    // least one path is written.
    for (int i = 0, k = static_cast<int>(RandomInt(rng, 1, 5)); i < k; ++i) {
        out.buffer += "    Paths(";
        AppendInt(out.buffer, i);
        out.buffer += ")=";
        AppendInt(out.buffer, RandomInt(rng, 0, 5000));
        EndLine(out);
    }
    Line(out, "    visitedWeight=10000000");
    const Vec location{RandomCoord(rng, 8192), RandomCoord(rng, 8192), RandomCoord(rng, 2048)};
    CommonLines(out, rng, "PlayerStart", location);
    PropRotator(out, "Rotation", 0, RandomInt(rng, -32768, 32767), 0);
    PropVector(out, "OldLocation", Vec{location.x + 16, location.y + 16, location.z});
    Line(out, "    bSelected=True");
    EndActor(out, name);
}

void PathNodeActor(LevelWriter& out, Rng& rng, long long n) {
    const std::string name = NumberedName("PathNode", n);
    BeginActor(out, "PathNode", name);
    const std::array<std::string_view, 3> lists{"upstreamPaths", "Paths", "PrunedPaths"};
    for (std::string_view list : lists) {
        // Each list draws its own length, and a length of 0 leaves that list out entirely.
        for (int i = 0, k = static_cast<int>(RandomInt(rng, 0, 6)); i < k; ++i) {
            out.buffer += "    ";
            out.buffer += list;
            out.buffer += '(';
            AppendInt(out.buffer, i);
            out.buffer += ")=";
            AppendInt(out.buffer, RandomInt(rng, 0, 5000));
            EndLine(out);
        }
    }
    PropInt(out, "visitedWeight", RandomInt(rng, 100, 10000000));
    PropInt(out, "bestPathWeight", RandomInt(rng, 1, 2000));
    // Points one number ahead, so PathNode3 names PathNode4 before that actor has been written.
    out.buffer += "    nextNavigationPoint=PathNode'MyLevel.PathNode";
    AppendInt(out.buffer, n + 1);
    out.buffer += '\'';
    EndLine(out);
    const Vec location{RandomCoord(rng, 8192), RandomCoord(rng, 8192), RandomCoord(rng, 2048)};
    CommonLines(out, rng, "PathNode", location);
    PropVector(out, "OldLocation", Vec{location.x + 16, location.y + 16, location.z});
    Line(out, "    bSelected=True");
    EndActor(out, name);
}

void TriggerActor(LevelWriter& out, Rng& rng, long long n) {
    const std::string name = NumberedName("Trigger", n);
    BeginActor(out, "Trigger", name);
    if (Chance(rng, 30)) Line(out, "    TriggerType=TT_AnyProximity");
    out.buffer += "    Message=\"Trigger ";
    AppendInt(out.buffer, n);
    out.buffer += '"';
    EndLine(out);
    if (Chance(rng, 20)) Line(out, "    bTriggerOnceOnly=True");
    // The event name trig plus the number is what LightActor builds for its tags. Both sides must
    // use the same prefix for a light to find its trigger.
    PropText(out, "Event", NumberedName("trig", n));
    const Vec location{RandomCoord(rng, 8192), RandomCoord(rng, 8192), RandomCoord(rng, 2048)};
    CommonLines(out, rng, "Trigger", location);
    PropVector(out, "OldLocation", Vec{location.x + 16, location.y + 16, location.z});
    Line(out, "    bSelected=True");
    PropFloat(out, "CollisionRadius", static_cast<double>(RandomInt(rng, 2, 16) * 8));
    PropFloat(out, "CollisionHeight", static_cast<double>(RandomInt(rng, 2, 12) * 8));
    EndActor(out, name);
}

void DecorationActor(LevelWriter& out, Rng& rng, long long n) {
    constexpr std::array<std::string_view, 5> classes{"Barrel", "Vase", "Plant2", "Chair", "Lamp4"};
    // The chosen class also serves as name prefix and tag. The number counts decorations of all
    // classes together, as in Barrel0, Chair1.
    const std::string_view cls = classes[RandomInt(rng, 0, classes.size() - 1)];
    const std::string name = NumberedName(cls, n);
    BeginActor(out, cls, name);
    if (Chance(rng, 50)) Line(out, "    bPushable=False");
    const Vec location{RandomCoord(rng, 8192), RandomCoord(rng, 8192), RandomCoord(rng, 2048)};
    CommonLines(out, rng, cls, location);
    Line(out, "    Base=LevelInfo'MyLevel.LevelInfo0'");
    PropRotator(out, "Rotation", 0, RandomInt(rng, -32768, 32767), 0);
    PropVector(out, "OldLocation", Vec{location.x + 16, location.y + 16, location.z});
    Line(out, "    bSelected=True");
    // The scale lies between 0.5 and 3 in steps of 0.25. The line is missing for about 60 in 100
    // decorations.
    if (Chance(rng, 40)) PropFloat(out, "DrawScale", static_cast<double>(RandomInt(rng, 2, 12)) / 4);
    EndActor(out, name);
}

void AmbientSoundActor(LevelWriter& out, Rng& rng, long long n) {
    constexpr std::array<std::string_view, 3> sounds{"Sound'AmbModern.Looping.Hum1'",
                                                     "Sound'AmbModern.Looping.beeps3'",
                                                     "Sound'AmbOutside.Wind.wind1'"};
    const std::string name = NumberedName("AmbientSound", n);
    BeginActor(out, "AmbientSound", name);
    const Vec location{RandomCoord(rng, 8192), RandomCoord(rng, 8192), RandomCoord(rng, 2048)};
    CommonLines(out, rng, "AmbientSound", location);
    PropText(out, "AmbientSound", sounds[RandomInt(rng, 0, sounds.size() - 1)]);
    PropVector(out, "OldLocation", Vec{location.x + 16, location.y + 16, location.z});
    PropInt(out, "SoundRadius", RandomInt(rng, 8, 128));
    PropInt(out, "SoundVolume", RandomInt(rng, 32, 255));
    if (Chance(rng, 50)) PropInt(out, "SoundPitch", RandomInt(rng, 32, 96));
    EndActor(out, name);
}

bool WriteActorsLevel(LevelWriter& out, std::uint64_t targetBytes) {
    Rng rng;
    Line(out, "Begin Map");
    LevelInfo(out, "Synthetic actors");
    // Each counter supplies the next number for its kind and, at the end, the totals for the
    // summary. The trigger count also tells LightActor which tags exist.
    long long brushes = 0, lights = 0, starts = 0, nodes = 0, triggers = 0, decos = 0, sounds = 0;
    constexpr std::string_view tail = "End Map\r\n";
    // Keeps 9 bytes free for the closing line and tests only between actors, so the file ends with
    // a whole actor and may pass the target by less than one actor. A target smaller than the
    // header still yields a complete map without further actors.
    while (BytesWritten(out) + tail.size() < targetBytes && !out.failed) {
        // The limits below are cumulative percentages: 25 brushes, 25 lights, 5 player starts, 25
        // path nodes, 6 triggers, 10 decorations and 4 sounds in 100.
        const int pick = static_cast<int>(RandomInt(rng, 0, 99));
        if (pick < 25)
            SmallBrush(out, rng, brushes++);
        else if (pick < 50)
            LightActor(out, rng, lights++, triggers);
        else if (pick < 55)
            PlayerStartActor(out, rng, starts++);
        else if (pick < 80)
            PathNodeActor(out, rng, nodes++);
        else if (pick < 86)
            TriggerActor(out, rng, triggers++);
        else if (pick < 96)
            DecorationActor(out, rng, decos++);
        else
            AmbientSoundActor(out, rng, sounds++);
    }
    Line(out, "End Map");
    // Writes out the rest of the buffer. It must come before failed is returned, or an error in
    // this last piece would go unnoticed.
    Flush(out);
    // The extra 1 in the total is the LevelInfo actor, which has no counter.
    std::printf("%lld actors: %lld brushes, %lld lights, %lld player starts, %lld path nodes, "
                "%lld triggers, %lld decorations, %lld ambient sounds\n",
                brushes + lights + starts + nodes + triggers + decos + sounds + 1, brushes, lights,
                starts, nodes, triggers, decos, sounds);
    return !out.failed;
}

// A folded sheet: the height changes only from column to column, so every quad is planar while
// neighbouring quads share their corner points exactly.
double ColumnHeight(long long column) { return static_cast<double>((column * 7) % 5) * 16; }

bool WriteBrushLevel(LevelWriter& out, long long polygons) {
    constexpr double cell = 64;
    // The grid is nearly square and its last row may be partly filled. For 10 polygons there are 4
    // columns and (10 + 3) / 4 = 3 rows, the last with 2 quads.
    const auto columns = static_cast<long long>(std::ceil(std::sqrt(static_cast<double>(polygons))));
    const long long rows = (polygons + columns - 1) / columns;
    // Centres the full grid on the brush's own origin. With 4 columns and 3 rows the first corner
    // is at -128, -96.
    const double x0 = -cell * static_cast<double>(columns) / 2;
    const double y0 = -cell * static_cast<double>(rows) / 2;
    constexpr std::array<std::string_view, 3> textures{"Floor1", "Rock7", "Grate6"};

    Line(out, "Begin Map");
    LevelInfo(out, "Synthetic brush");
    BeginActor(out, "PlayerStart", "PlayerStart0");
    Line(out, "    Level=LevelInfo'MyLevel.LevelInfo0'");
    Line(out, "    Tag=PlayerStart");
    Line(out, "    Region=(Zone=LevelInfo'MyLevel.LevelInfo0',iLeaf=1,ZoneNumber=1)");
    PropVector(out, "Location", Vec{0, 0, 256});
    PropRotator(out, "Rotation", -2048, 8192, 0);
    EndActor(out, "PlayerStart0");

    BeginActor(out, "Brush", "Brush1");
    Line(out, "    CsgOper=CSG_Add");
    Line(out, "    MainScale=(SheerAxis=SHEER_ZX)");
    Line(out, "    PostScale=(SheerAxis=SHEER_ZX)");
    Line(out, "    Level=LevelInfo'MyLevel.LevelInfo0'");
    Line(out, "    Tag=Brush");
    Line(out, "    Region=(Zone=LevelInfo'MyLevel.LevelInfo0',iLeaf=-1)");
    PropVector(out, "Location", Vec{0, 0, -64});
    Line(out, "    Begin Brush Name=Model1");
    Line(out, "       Begin PolyList");
    Polygon p;
    p.item = "Grid";
    long long written = 0;
    for (long long row = 0; row < rows && written < polygons; ++row) {
        const double ya = y0 + cell * static_cast<double>(row);
        const double yb = ya + cell;
        for (long long col = 0; col < columns && written < polygons; ++col, ++written) {
            const double xa = x0 + cell * static_cast<double>(col);
            const double xb = xa + cell;
            // The right-hand height uses the same function as the left-hand height of the next
            // column, so both quads get identical numbers. Heights run 0, 32, 64, 16, 48 and then
            // repeat.
            const double za = ColumnHeight(col);
            const double zb = ColumnHeight(col + 1);
            const double len = std::sqrt(cell * cell + (zb - za) * (zb - za));
            // The normal and U follow the fold along x, while V stays level. In column 2 the
            // height falls from 64 to 16, so len is 80, the normal is (0.6, 0, 0.8) and U is (0.8,
            // 0, -0.6).
            p.normal = Vec{-(zb - za) / len, 0, cell / len};
            p.textureU = Vec{cell / len, 0, (zb - za) / len};
            p.textureV = Vec{0, 1, 0};
            p.vertices = {Vec{xa, ya, za}, Vec{xb, ya, zb}, Vec{xb, yb, zb}, Vec{xa, yb, za}};
            // All quads name the same grid corner as their origin, not a corner of their own.
            p.origin = Vec{x0, y0, 0};
            // Gives blocks of 8 by 8 quads one texture and moves to the next name with each block
            // to the right or further along y.
            p.texture = textures[((row / 8) + (col / 8)) % 3];
            // Marks one quad in each full block of 16 by 16, so flags stay rare but appear at
            // predictable places.
            p.flags = (row % 16 == 5 && col % 16 == 5) ? 4 : 0;
            p.hasPan = col % 8 == 0;
            p.panU = 0;
            p.panV = static_cast<int>(row % 4) * 16;
            // Wraps after 32767, so the link number stays within a signed 16-bit range however
            // many polygons there are.
            p.link = static_cast<int>(written % 32768);
            WritePolygon(out, p);
            // Stops at once on a write error. The remaining text is not flushed, and Run still
            // closes the file.
            if (out.failed) return false;
        }
    }
    Line(out, "       End PolyList");
    Line(out, "    End Brush");
    Line(out, "    Brush=Model'MyLevel.Model1'");
    EndActor(out, "Brush1");
    Line(out, "End Map");
    Flush(out);
    std::printf("%lld quads in a %lld x %lld grid, %lld shared corner points\n", polygons, columns,
                rows, (columns + 1) * (rows + 1));
    return !out.failed;
}

// Scaling levels: each makes one kind of input grow while the rest stays small.

// One brush of quads whose polygons hold only their Vertex lines (no Origin, Normal, TextureU
// or TextureV): every missing key must be found absent in one walk.
bool WriteBarePolygonsLevel(LevelWriter& out, long long polygons) {
    Line(out, "Begin Map");
    LevelInfo(out, "Bare polygons");
    BeginActor(out, "Brush", "Brush1");
    Line(out, "    CsgOper=CSG_Add");
    Line(out, "    Begin Brush Name=Model1");
    Line(out, "       Begin PolyList");
    for (long long i = 0; i < polygons && !out.failed; ++i) {
        // Lays the quads out in rows of 1000, each 64 units wide: number 1001 starts at x = 64, y
        // = 64.
        const double x = static_cast<double>(i % 1000) * 64, y = static_cast<double>(i / 1000) * 64;
        // Written by hand, since WritePolygon would add the origin, normal and texture axes that
        // this level has to lack.
        Line(out, "          Begin Polygon Texture=Floor1");
        const std::array<Vec, 4> corners{Vec{x, y, 0}, Vec{x + 64, y, 0}, Vec{x + 64, y + 64, 0}, Vec{x, y + 64, 0}};
        for (const Vec& c : corners) {
            out.buffer += "             Vertex   ";
            AppendPolyVector(out.buffer, c);
            EndLine(out);
        }
        Line(out, "          End Polygon");
    }
    Line(out, "       End PolyList");
    Line(out, "    End Brush");
    EndActor(out, "Brush1");
    Line(out, "End Map");
    Flush(out);
    return !out.failed;
}

// count sound actors of one class, each playing sounds of its own.
bool WriteSoundsLevel(LevelWriter& out, long long count, bool dynamic) {
    // Both sound modes use random values only for positions and settings. The sound names come
    // from the counter, so no two actors share one.
    Rng rng;
    Line(out, "Begin Map");
    LevelInfo(out, "Many sounds");
    for (long long i = 0; i < count && !out.failed; ++i) {
        const std::string name = NumberedName(dynamic ? "DynamicAmbientSound" : "AmbientSound", i);
        BeginActor(out, dynamic ? "DynamicAmbientSound" : "AmbientSound", name);
        const Vec location{RandomCoord(rng, 8192), RandomCoord(rng, 8192), RandomCoord(rng, 2048)};
        CommonLines(out, rng, dynamic ? "DynamicAmbientSound" : "AmbientSound", location);
        if (dynamic) {
            // Three numbers are set aside for each actor: actor 2 gets snd6, snd7 and snd8.
            for (int k = 0; k < 3; ++k) {
                out.buffer += "    Sounds(";
                AppendInt(out.buffer, k);
                out.buffer += ")=Sound'AmbModern.Looping.snd";
                AppendInt(out.buffer, i * 3 + k);
                out.buffer += '\'';
                EndLine(out);
            }
        } else {
            PropText(out, "AmbientSound", NumberedName("Sound'AmbModern.Looping.snd", i) + "'");
        }
        PropInt(out, "SoundRadius", RandomInt(rng, 8, 128));
        PropInt(out, "SoundVolume", RandomInt(rng, 32, 255));
        EndActor(out, name);
    }
    Line(out, "End Map");
    Flush(out);
    return !out.failed;
}

// count cube brushes, each with a texture of its own.
bool WriteTexturesLevel(LevelWriter& out, long long count) {
    Line(out, "Begin Map");
    LevelInfo(out, "Many textures");
    for (long long i = 0; i < count && !out.failed; ++i) {
        const std::string name = NumberedName("Brush", i);
        // Declared before the Polygon that keeps a view of it, and alive until the last face of
        // this brush is written.
        const std::string texture = NumberedName("Tex", i);
        BeginActor(out, "Brush", name);
        Line(out, "    CsgOper=CSG_Add");
        // Brushes stand 512 units apart in rows of 100, and with a half size of 64 they do not
        // touch. Number 250 lies at 25600, 1024. The first one is at the origin and so has no
        // Location line.
        PropVector(out, "Location", Vec{static_cast<double>(i % 100) * 512, static_cast<double>(i / 100) * 512, 0});
        Line(out, "    Begin Brush Name=Model1");
        Line(out, "       Begin PolyList");
        Polygon p;
        p.texture = texture;
        const double h = 64;
        // Every face here has four corners, so vertexCount keeps its default. The first corner is
        // reused as the origin.
        auto emit = [&](Vec normal, Vec u, Vec v, std::array<Vec, 4> verts) {
            p.normal = normal;
            p.textureU = u;
            p.textureV = v;
            p.vertices = verts;
            p.origin = verts[0];
            WritePolygon(out, p);
        };
        emit({0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {Vec{-h, -h, h}, Vec{h, -h, h}, Vec{h, h, h}, Vec{-h, h, h}});
        emit({0, 0, -1}, {0, -1, 0}, {-1, 0, 0}, {Vec{-h, h, -h}, Vec{h, h, -h}, Vec{h, -h, -h}, Vec{-h, -h, -h}});
        emit({0, 1, 0}, {1, 0, 0}, {0, 0, -1}, {Vec{-h, h, -h}, Vec{-h, h, h}, Vec{h, h, h}, Vec{h, h, -h}});
        emit({0, -1, 0}, {-1, 0, 0}, {0, 0, -1}, {Vec{h, -h, -h}, Vec{h, -h, h}, Vec{-h, -h, h}, Vec{-h, -h, -h}});
        Line(out, "       End PolyList");
        Line(out, "    End Brush");
        EndActor(out, name);
    }
    Line(out, "End Map");
    Flush(out);
    return !out.failed;
}

// One brush of polygons whose name is far longer than any editor writes.
bool WriteLongNameLevel(LevelWriter& out, long long polygons) {
    constexpr std::size_t kNameLength = 100000;
    // Grows to exactly 100000 characters, with letters chosen by position, so the text is the same
    // in every run. The name appears twice, in the actor's header and in its Name property.
    std::string name = "Brush";
    while (name.size() < kNameLength) name += static_cast<char>('a' + name.size() % 26);
    Line(out, "Begin Map");
    LevelInfo(out, "Long name");
    BeginActor(out, "Brush", name);
    Line(out, "    CsgOper=CSG_Add");
    Line(out, "    Begin Brush Name=Model1");
    Line(out, "       Begin PolyList");
    Polygon p;
    p.texture = "Floor1";
    for (long long i = 0; i < polygons && !out.failed; ++i) {
        const double x = static_cast<double>(i % 1000) * 64, y = static_cast<double>(i / 1000) * 64;
        p.normal = Vec{0, 0, 1};
        p.textureU = Vec{1, 0, 0};
        p.textureV = Vec{0, 1, 0};
        p.vertices = {Vec{x, y, 0}, Vec{x + 64, y, 0}, Vec{x + 64, y + 64, 0}, Vec{x, y + 64, 0}};
        p.origin = p.vertices[0];
        p.link = static_cast<int>(i % 32768);
        WritePolygon(out, p);
    }
    Line(out, "       End PolyList");
    Line(out, "    End Brush");
    EndActor(out, name);
    Line(out, "End Map");
    Flush(out);
    return !out.failed;
}

// Lowest byte first, independent of the machine's own byte order: 0x1234 in two bytes becomes 34
// 12. At most 4 bytes may be asked for, and higher bits that do not fit are dropped.
void PutLE(std::string& b, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Builds the 54 bytes that open a BMP file, a 14-byte file header and a 40-byte info header. The
// caller must append the palette, if there is one, and then the pixels, so that they begin at
// offBits and take dataSize bytes.
std::string BmpHeader(std::int32_t w, std::int32_t h, int bits, std::uint32_t offBits, std::uint32_t dataSize) {
    std::string b = "BM";
    PutLE(b, offBits + dataSize, 4);
    PutLE(b, 0, 4);
    PutLE(b, offBits, 4);
    PutLE(b, 40, 4);
    PutLE(b, static_cast<std::uint32_t>(w), 4);
    PutLE(b, static_cast<std::uint32_t>(h), 4);
    PutLE(b, 1, 2);
    PutLE(b, static_cast<std::uint32_t>(bits), 2);
    PutLE(b, 0, 4);
    PutLE(b, dataSize, 4);
    PutLE(b, 2835, 4);
    PutLE(b, 2835, 4);
    // An 8-bit image announces 256 palette entries, which the caller has to supply right after
    // this header. Other depths announce none.
    PutLE(b, bits == 8 ? 256 : 0, 4);
    PutLE(b, 0, 4);
    return b;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The close comes first in the condition so that it runs even after a short write. Its result
    // counts as well, because buffered bytes may only reach the disk then.
    return std::fclose(f) == 0 && ok;
}

// An UnrealEd 3 level with one terrain of a size x size 16-bit height map; the height map and
// its texture are written to library/Pkg/ beside the level.
bool WriteTerrainLevel(const std::string& path, int size) {
    // Without a slash the search returns npos, and adding 1 wraps to 0, so the folder is empty and
    // library is created in the current directory. For levels/a.t3d it is levels/.
    std::string folder = path.substr(0, path.find_last_of('/') + 1);
    std::string lib = folder + "library";
    std::string pkg = lib + "/Pkg";
    // The outer folder has to be made first, because mkdir creates one level only. Folders that
    // already exist are accepted, so the command can be repeated.
    if ((::mkdir(lib.c_str(), 0755) != 0 && errno != EEXIST) || (::mkdir(pkg.c_str(), 0755) != 0 && errno != EEXIST))
        return false;
    Rng rng;
    std::string heights = BmpHeader(size, size, 16, 54, static_cast<std::uint32_t>(size) * size * 2);
    // Reserves the full size at once, since the pixels are appended two bytes at a time and may
    // reach 128 MiB at the largest permitted size.
    heights.reserve(heights.size() + static_cast<size_t>(size) * size * 2);
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c) {
            // Waves of up to 6000 plus noise of up to 200 around the middle value 32768 stay
            // within 26568..38968, so every sample fits in 16 bits. The fraction is cut off when
            // the sample is stored.
            double v = 32768 + 6000 * std::sin(r / 37.0) * std::cos(c / 53.0) + RandomInt(rng, -200, 200);
            PutLE(heights, static_cast<std::uint32_t>(v), 2);
        }
    // The pixels begin after the 54 header bytes and 256 palette entries of 4 bytes each. The 64
    // data bytes are the 8 by 8 pixels, one byte each.
    std::string grass = BmpHeader(8, 8, 8, 54 + 1024, 64);
    // Puts the same value in all three colour bytes, a grey ramp: entry 100 becomes 0x646464. The
    // fill below uses index 100 throughout, so the texture is one even grey.
    for (int g = 0; g < 256; ++g) PutLE(grass, static_cast<std::uint32_t>(g * 0x010101), 4);
    grass.append(64, static_cast<char>(100));
    // The names Pkg.Heights and Pkg.Grass must match the folder and the file names written below.
    std::string level =
        "Begin Map\n"
        "Begin Actor Class=LevelInfo Name=LevelInfo0\n"
        "    Title=\"Terrain benchmark\"\n"
        "    PhysicsVolume=DefaultPhysicsVolume'myLevel.DefaultPhysicsVolume0'\n"
        "End Actor\n"
        "Begin Actor Class=TerrainInfo Name=TerrainInfo0\n"
        "    TerrainMap=Texture'Pkg.Heights'\n"
        "    TerrainScale=(X=64.000000,Y=64.000000,Z=32.000000)\n"
        "    Layers(0)=(Texture=Texture'Pkg.Grass',UScale=8.000000,VScale=8.000000)\n"
        "    Location=(X=0.000000,Y=0.000000,Z=-256.000000)\n"
        "End Actor\n"
        "End Map\n";
    // The images are written before the level, and the first failure stops the rest, so this run
    // does not write a level whose images failed.
    return WriteFileBytes(pkg + "/Heights.bmp", heights) && WriteFileBytes(pkg + "/Grass.bmp", grass) &&
           WriteFileBytes(path, level);
}

// One box brush of half sizes half around location, its faces wound counter-clockwise seen from outside.
void BoxBrush(LevelWriter& out, Rng& rng, long long n, std::string_view csg, const Vec& location, const Vec& half) {
    const std::string name = NumberedName("Brush", n);
    BeginActor(out, "Brush", name);
    PropText(out, "CsgOper", csg);
    Line(out, "    MainScale=(SheerAxis=SHEER_ZX)");
    Line(out, "    PostScale=(SheerAxis=SHEER_ZX)");
    CommonLines(out, rng, "Brush", location);
    // Borrows the property helper because the Begin Brush line has the same shape: four spaces, a
    // key, an equals sign and a value.
    PropText(out, "Begin Brush Name", NumberedName("Model", n));
    Line(out, "       Begin PolyList");
    const double x = half.x, y = half.y, z = half.z;
    struct Face {
        Vec normal, u, v;
        std::array<Vec, 4> corners;
    };
    const std::array<Face, 6> faces{{
        {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {{{-x, -y, -z}, {-x, -y, z}, {-x, y, z}, {-x, y, -z}}}},
        {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {{{x, -y, -z}, {x, y, -z}, {x, y, z}, {x, -y, z}}}},
        {{0, -1, 0}, {-1, 0, 0}, {0, 0, -1}, {{{-x, -y, -z}, {x, -y, -z}, {x, -y, z}, {-x, -y, z}}}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}, {{{-x, y, -z}, {-x, y, z}, {x, y, z}, {x, y, -z}}}},
        {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}, {{{-x, -y, -z}, {-x, y, -z}, {x, y, -z}, {x, -y, -z}}}},
        {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}, {{{-x, -y, z}, {x, -y, z}, {x, y, z}, {-x, y, z}}}},
    }};
    for (const Face& f : faces) {
        // A fresh Polygon for each face, so Link stays 0 on all six and no flags or pan are
        // written. The only draw per face is its texture.
        Polygon p;
        p.texture = kTextures[static_cast<size_t>(RandomInt(rng, 0, 7))];
        p.origin = f.corners[0];
        p.normal = f.normal;
        p.textureU = f.u;
        p.textureV = f.v;
        p.vertices = f.corners;
        WritePolygon(out, p);
    }
    Line(out, "       End PolyList");
    Line(out, "    End Brush");
    PropText(out, "Brush", "Model'MyLevel." + NumberedName("Model", n) + "'");
    EndActor(out, name);
}

// Cells 1024 units apart on a square grid, four brushes each: a room, a corridor to the next cell
// along x (and along y in every other cell), a pillar from floor to ceiling and a crate on the floor.
bool WriteRoomsLevel(LevelWriter& out, long long brushes) {
    Rng rng;
    Line(out, "Begin Map");
    LevelInfo(out, "Rooms benchmark");
    // Rounds up so that a last cell may be incomplete. For 10 brushes there are 3 cells on a grid
    // 2 wide, and the last holds only a room and a corridor.
    const auto cells = (brushes + 3) / 4;
    const auto side = static_cast<long long>(std::ceil(std::sqrt(static_cast<double>(cells))));
    long long n = 0;
    for (long long c = 0; c < cells && !out.failed; ++c) {
        const double cx = static_cast<double>(c % side) * 1024, cy = static_cast<double>(c / side) * 1024;
        // Half sizes of 160 to 320 sideways and 128 to 256 in height. With cells 1024 apart,
        // neighbouring rooms keep at least 384 units of solid between them for the corridors to
        // cut through.
        const Vec room{static_cast<double>(RandomInt(rng, 10, 20) * 16), static_cast<double>(RandomInt(rng, 10, 20) * 16),
                       static_cast<double>(RandomInt(rng, 8, 16) * 16)};
        // Placed at its own half height, so every room has its floor at 0. No count test is needed
        // here: cells is rounded up, so each cell still has at least one brush left. The room
        // comes before the pillar and crate because added brushes must follow the space they stand
        // in.
        BoxBrush(out, rng, n++, "CSG_Subtract", {cx, cy, room.z}, room);
        if (n < brushes) {
            // Even cells reach along x and odd ones along y. The corridor is centred 512 away with
            // a half length of 512, so it runs from the middle of this cell to the middle of the
            // next, 96 wide and 128 high.
            if (c % 2 == 0)
                BoxBrush(out, rng, n++, "CSG_Subtract", {cx + 512, cy, 64}, {512, 48, 64});
            else
                BoxBrush(out, rng, n++, "CSG_Subtract", {cx, cy + 512, 64}, {48, 512, 64});
        }
        // Has the room's half height and centre height, so its ends lie exactly on floor and
        // ceiling. The crate goes to the opposite quarter of the room, and its random height
        // offset puts its base between -4 and 4, away from round coordinates.
        if (n < brushes) BoxBrush(out, rng, n++, "CSG_Add", {cx + room.x / 2, cy - room.y / 2, room.z}, {32, 32, room.z});
        if (n < brushes)
            BoxBrush(out, rng, n++, "CSG_Add", {cx - room.x / 2, cy + room.y / 2, 24 + RandomCoord(rng, 4)}, {24, 24, 24});
    }
    Line(out, "End Map");
    Flush(out);
    return !out.failed;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: marovin_genlevel actors OUT.t3d SIZE_MB\n"
                 "       marovin_genlevel terrain OUT.t3d SIZE   (height map in library/Pkg beside OUT)\n"
                 "       marovin_genlevel brush OUT.t3d POLYGONS\n"
                 "       marovin_genlevel bare OUT.t3d POLYGONS     (polygons of Vertex lines only)\n"
                 "       marovin_genlevel sounds OUT.t3d COUNT      (AmbientSound actors, a sound each)\n"
                 "       marovin_genlevel dynsounds OUT.t3d COUNT   (DynamicAmbientSound actors, 3 sounds each)\n"
                 "       marovin_genlevel textures OUT.t3d COUNT    (brushes, a texture each)\n"
                 "       marovin_genlevel longname OUT.t3d POLYGONS (one brush with a 100,000-character name)\n"
                 "       marovin_genlevel rooms OUT.t3d BRUSHES\n");
    // Status 2 marks a wrong command line, while failed writes return 1.
    return 2;
}

int Run(int argc, char** argv) {
    if (argc != 4) return Usage();
    const std::string_view mode = argv[1];
    const char* path = argv[2];
    char* end = nullptr;
    const double amount = std::strtod(argv[3], &end);
    // Rejects empty text, trailing characters as in 12x, zero and negative numbers. The negated
    // comparison also catches NaN, for which amount <= 0 would be false.
    if (end == argv[3] || *end != '\0' || !(amount > 0)) return Usage();
    // Handled before the output is opened, since this mode writes its own files and does not use a
    // LevelWriter.
    if (mode == "terrain") {
        if (amount != std::floor(amount) || amount > 8192) return Usage();
        if (!WriteTerrainLevel(path, static_cast<int>(amount))) {
            std::fprintf(stderr, "marovin_genlevel: writing %s failed\n", path);
            return 1;
        }
        std::printf("%s: terrain of %d x %d\n", path, static_cast<int>(amount), static_cast<int>(amount));
        return 0;
    }
    // These modes take a whole number of items, while actors takes a size that may have a
    // fraction: 0.5 means 524288 bytes.
    const bool counted = mode == "brush" || mode == "bare" || mode == "sounds" || mode == "dynsounds" ||
                         mode == "textures" || mode == "longname" || mode == "rooms";
    // All arguments are checked before the file is opened, because opening with "wb" empties an
    // existing file.
    if (mode != "actors" && !counted) return Usage();
    if (counted && (amount != std::floor(amount) || amount > 1e9)) return Usage();

    LevelWriter out;
    out.file = std::fopen(path, "wb");
    if (out.file == nullptr) {
        std::fprintf(stderr, "marovin_genlevel: cannot write %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    // Leaves room beyond the flush limit for the line that crosses it, so ordinary lines do not
    // make the buffer grow.
    out.buffer.reserve(kFlushSize + 4096);
    const auto n = static_cast<long long>(amount);
    bool ok = false;
    if (mode == "actors")
        ok = WriteActorsLevel(out, static_cast<std::uint64_t>(amount * 1048576.0));
    else if (mode == "brush")
        ok = WriteBrushLevel(out, n);
    else if (mode == "bare")
        ok = WriteBarePolygonsLevel(out, n);
    else if (mode == "sounds" || mode == "dynsounds")
        ok = WriteSoundsLevel(out, n, mode == "dynsounds");
    else if (mode == "textures")
        ok = WriteTexturesLevel(out, n);
    else if (mode == "rooms")
        ok = WriteRoomsLevel(out, n);
    else
        ok = WriteLongNameLevel(out, n);
    // Closes first, so the file is closed after a failed writer too and an error on closing is
    // reported. A partly written file is left in place.
    if (std::fclose(out.file) != 0 || !ok) {
        std::fprintf(stderr, "marovin_genlevel: writing %s failed\n", path);
        return 1;
    }
    // Equals the size of the file, since a writer that succeeded has flushed everything.
    std::printf("%s: %llu bytes\n", path, static_cast<unsigned long long>(out.flushed));
    return 0;
}

}  // namespace

}  // namespace marovin::bench

int main(int argc, char** argv) { return marovin::bench::Run(argc, argv); }
