/*
 * Keeps both icons as drawings in text and turns them into palette indices on request. Pixels
 * walks a drawing from the top row down and from left to right, and IndexOf maps each character to
 * its index, so the vectors come out in the order the resource block and the PNG encoder take
 * them. Each call builds a new vector; the drawings themselves are constant.
 */
#include "host/Icons.h"

#include "platform/interface/Palette.h"

namespace qb::host {
namespace {

// A page with lines of ink and a quill across it. One character per pixel:
// '.' transparent, 'K' black, 'P' light parchment, 'p' parchment, 'i' ink, 'g' grey,
// 'c' cream, 'b' brown, 'B' dark brown, 'y' gold.
constexpr const char* LARGE[LARGE_ICON_SIZE] = {
    "................................",
    "............................B...",
    ".........................bbBB...",
    "....KKKKKKKKKKKKKK.....bbccBb...",
    "....KPPPPPPPPPPPPKK...bbccBcb...",
    "....KPPPPPPPPPPPPKpK.bcccBBcb...",
    "....KPPPPPPPPPPPPKppbcccBBccb...",
    "....KPPPPPPPPPPPPKpbcccBBccb....",
    "....KPPPPPPPPPPPPKbccccBcccb....",
    "....KPPPPPPPPPPPPbccccBcccb.....",
    "....KPPPPPPPPPPPPbcccBccccb.....",
    "....KPPPPPPPPPPPbcccBBcccb......",
    "....KPPiiiiiiiiibccBBcccb.......",
    "....KPPPPPPPPPPPbcBBcccbb.......",
    "....KPPPPPPPPPPbccBcccbb........",
    "....KPPiiiiiiiibcBcccbPK........",
    "....KPPPPPPPPPPbBBcbbPPK........",
    "....KPPPPPPPPPPBBbbPPPPK........",
    "....KPPiiiiiiiyBbiiiiPPK........",
    "....KPPPPPPPPyyPPPPPPPPK........",
    "....KPPPPPPPPyyPPPPPPPPK........",
    "....KPPiiiiiyyiiiiiiiPPK........",
    "....KPPPPPPyyPPPPPPPPPPK........",
    "....KPPPPPyyPPPPPPPPPPPK........",
    "....KPPiiKKiiiiiiiiiiPPK........",
    "....KPPPPPKPPPPPPPPPPPPK........",
    "....KPPPPPPPPPPPPPPPPPPK........",
    "....KPPPPPPPPPPPPPPPPPPK........",
    "....KPPPPPPPPPPPPPPPPPPK........",
    "....KKKKKKKKKKKKKKKKKKKK........",
    "................................",
    "................................",
};

// Drawn separately, not scaled down from LARGE: at this size the lines on the page are grey ('g')
// instead of ink ('i').
constexpr const char* SMALL[SMALL_ICON_SIZE] = {
    "................",
    "............bBB.",
    "..KKKKKKKK.bBB..",
    "..KPPPPPPKbBBb..",
    "..KPPPPPPbcBcb..",
    "..KPPPPPbcBcb...",
    "..KPPPPPbBBbb...",
    "..KPggggBBbbK...",
    "..KPPPPBBbPPK...",
    "..KPggyygggPK...",
    "..KPPPyyPPPPK...",
    "..KPgyyggggPK...",
    "..KPKKPPPPPPK...",
    "..KPPPPPPPPPK...",
    "..KKKKKKKKKKK...",
    "................",
};

// A character without a case, '.' included, becomes transparent, so a mistyped letter shows as a
// hole in the icon and not as an error. A new colour needs its case here.
constexpr uint8 IndexOf(char pixel) {
  switch (pixel) {
    case 'K':
      return 0;
    case 'g':
      return 20;
    case 'P':
      return 249;
    case 'p':
      return 248;
    case 'i':
      return 250;
    case 'c':
      return 251;
    case 'b':
      return 252;
    case 'B':
      return 253;
    case 'y':
      return 254;
    default:
      return B_TRANSPARENT_INDEX;
  }
}

// N comes from the number of rows and serves as the width too, so a drawing must be square: row[x]
// is read for x up to N - 1 and each string needs at least N characters. The results hold 32 * 32
// = 1024 and 16 * 16 = 256 indices.
template <int N>
std::vector<uint8> Pixels(const char* const (&rows)[N]) {
  std::vector<uint8> pixels;
  pixels.reserve(N * N);
  for (const char* row : rows) {
    for (int x = 0; x < N; ++x) pixels.push_back(IndexOf(row[x]));
  }
  return pixels;
}

}  // namespace

std::vector<uint8> LargeIcon() { return Pixels(LARGE); }
std::vector<uint8> SmallIcon() { return Pixels(SMALL); }

}  // namespace qb::host
