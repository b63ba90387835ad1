// The job log's words for the file layer's errors, chosen by kind; the OS's text never
// shows.
#include "job/file_words.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tarnovid {
namespace {

TEST(FileWords, EachKindHasWordsAndSaysWhetherTheJobEnds) {
  testing::TempDir dir;
  const std::string gone = (dir.path() / "sters").string();
  struct Case {
    ErrKind kind;
    std::string folder;
    std::string words;  // empty: begins "disc plin (liber: "
    bool ends;
  } cases[] = {
      {ErrKind::noSpace, dir.str(), "", true},
      {ErrKind::noAccess, dir.str(), "nu am drept de scriere in dosar", true},
      {ErrKind::readOnly, dir.str(), "discul e doar pentru citire", true},
      {ErrKind::nameTooLong, dir.str(), "numele fisierului e prea lung", false},
      {ErrKind::notFound, gone, "dosarul nu mai exista: " + gone, true},
      {ErrKind::notFound, dir.str(), "fisierul nu mai exista", false},
      {ErrKind::busy, dir.str(), "fisierul e tinut deschis de alt program", false},
      {ErrKind::io, dir.str(), "eroare de scriere pe disc", false},
  };
  for (const Case& c : cases) {
    const Err e("write /x/y.part: some English from the OS", c.kind);
    const std::string words = fileWords(e, c.folder);
    SCOPED_TRACE(words);
    if (c.words.empty()) {
      EXPECT_EQ(words.rfind("disc plin (liber: ", 0), 0u);
      EXPECT_TRUE(words.ends_with(" MB)"));
    } else {
      EXPECT_EQ(words, c.words);
    }
    EXPECT_EQ(endsTheJob(e, c.folder), c.ends);
  }
  // The program's own words pass unchanged.
  EXPECT_EQ(fileWords(Err("HTTP 404"), dir.str()), "HTTP 404");
  EXPECT_FALSE(endsTheJob(Err("HTTP 404"), dir.str()));
}

}  // namespace
}  // namespace tarnovid
