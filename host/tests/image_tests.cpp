// The image as a file: one ELF file that is a shared object named "_APP_" (not a
// position-independent executable, which glibc would not dlopen), exports process_refs and no
// other name, lists it in ".exports", loads with dlopen and runs as a program, where it shows
// the install notice.
#include <dlfcn.h>
#include <link.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testsupport/Child.h"
#include "platform/filemanager/tests/ElfFile.h"
#include "testsupport/Files.h"

namespace {

TEST(ImageTest, IsASharedObjectNamedAppWithAnInterpreterAndNotAPie) {
  test_elf::ElfFile image(QB_IMAGE);
  test_elf::ElfFile program("/proc/self/exe");
  ASSERT_TRUE(image.ok());
  ASSERT_TRUE(program.ok());
  EXPECT_EQ(image.header().e_type, ET_DYN);
  EXPECT_EQ(image.header().e_machine, program.header().e_machine);
  EXPECT_EQ(image.DynamicString(DT_SONAME), "_APP_");
  for (const Elf64_Dyn& d : image.Dynamic()) {
    if (d.d_tag == DT_FLAGS_1) {
      EXPECT_EQ(d.d_un.d_val & DF_1_PIE, 0u);
    }
  }
  // The same interpreter as any program of this machine.
  EXPECT_NE(program.Interpreter(), "");
  EXPECT_EQ(image.Interpreter(), program.Interpreter());
  EXPECT_NE(image.header().e_entry, 0u);
}

TEST(ImageTest, ExportsProcessRefsAndNoOtherName) {
  test_elf::ElfFile image(QB_IMAGE);
  ASSERT_TRUE(image.ok());
  std::vector<test_elf::Symbol> symbols = image.DefinedDynamicSymbols();
  ASSERT_EQ(symbols.size(), 1u);
  EXPECT_EQ(symbols[0].name, "process_refs");
  EXPECT_EQ(symbols[0].type, STT_FUNC);
  EXPECT_EQ(symbols[0].bind, STB_GLOBAL);
  EXPECT_EQ(image.SectionBytes(".exports"), std::string("process_refs\0", 13));
}

TEST(ImageTest, LoadsWithDlopenAndGivesOnlyTheEntryByName) {
  void* handle = dlopen(QB_IMAGE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  EXPECT_NE(dlsym(handle, "process_refs"), nullptr);
  for (const char* hidden : {"main", "_start", "_Z12process_refs8entry_refP8BMessagePv"}) {
    EXPECT_EQ(dlsym(handle, hidden), nullptr) << hidden;
  }
}

TEST(ImageTest, RunsAsAProgramAndWithoutAScreenSaysSoAndEnds) {
  test_child::Result result = test_child::Run({QB_IMAGE}, test_child::Environment());
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.err.find("there is no screen"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(
                "Please view the readme file for information on how to install Quillbyte"),
            std::string::npos)
      << result.err;
}

}  // namespace

namespace {

// In a sanitizer build the watcher needs the sanitizer's runtime, which must come first among
// the child's preloads: the one this test runs with, or nothing in a plain build.
std::string SanitizerRuntimePreload() {
  std::string found;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (name.find("libasan.so") == std::string::npos &&
            name.find("libtsan.so") == std::string::npos) {
          return 0;
        }
        *static_cast<std::string*>(data) = name + ":";
        return 1;
      },
      &found);
  return found;
}

TEST(LaunchTest, ShowsOneNoticeAndEndsWithZeroWhenItIsPressed) {
  test_support::ScratchDir scratch;
  ASSERT_TRUE(scratch.ok());
  const std::string record = scratch.File("alerts");
  const std::string preload = "LD_PRELOAD=" + SanitizerRuntimePreload() + QB_ALERT_WATCHER;
  test_child::Result result = test_child::Run(
      {QB_IMAGE},
      test_child::Environment({"QB_DISPLAY=headless", preload, "QB_ALERT_RECORD=" + record}));
  ASSERT_TRUE(result.started);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  std::ifstream in(record, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(test_child::Records(text),
            (std::vector<std::string>{
                "alert", "Quill Byte",
                "Please view the readme file for information on how to install Quillbyte", "1",
                "OK", "windows", "0"}));
}

}  // namespace
