#include "transport/zrtp_session/sas_emoji.h"

namespace voip {
namespace {

struct SasEmoji {
  char character;
  const char* emoji;
};

// One row per character of the base-32 alphabet. Users compare these
// pictures aloud, so the table must stay exactly as peers show it.
const SasEmoji kSasEmoji[] = {
    {'y', "💀"}, {'b', "😺"}, {'n', "👄"}, {'d', "❤"},
    {'r', "👑"}, {'f', "🎩"}, {'g', "💎"}, {'8', "🐼"},
    {'e', "🐸"}, {'j', "🐟"}, {'k', "🌸"}, {'m', "🌲"},
    {'c', "🍏"}, {'p', "🍐"}, {'q', "🍌"}, {'x', "🍄"},
    {'o', "🌍"}, {'t', "🏠"}, {'1', "🚲"}, {'u', "⏰"},
    {'w', "⭐"}, {'i', "☂"}, {'s', "🔥"}, {'z', "🎈"},
    {'a', "⚽"}, {'3', "🔔"}, {'4', "💡"}, {'5', "✏"},
    {'h', "✂"}, {'7', "👀"}, {'6', "👓"}, {'9', "🚗"},
};

}  // namespace

std::string SasToEmoji(const std::string& sas) {
  std::string out;
  for (char c : sas) {
    for (const SasEmoji& row : kSasEmoji) {
      if (row.character == c) {
        out += row.emoji;
        break;
      }
    }
  }
  return out;
}

}  // namespace voip
