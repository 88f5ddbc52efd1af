// The plug-in inside GIMP, run headless as a script would run it: installed,
// every pixel it gives must be rq-sep's, alpha included, grey and indexed
// images toned as colour ones, a selection must keep what lies outside it,
// 16-bit and float layers must keep their depth and, at strength 0, every
// bit, the menu entry must read "Sepia (RQ_SEP)…" with its mnemonic, its
// blurb the module's own title, a missing module must be told where it was
// looked for, and a module that misbehaves must leave the layer as it was.
//
// Each GIMP start costs seconds, so each start runs every case at once.
#include "deep_images.h"
#include "image_files.h"
#include "run_program.h"
#include "sepia_closed_form.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Runs GIMP without a display, with a home of its own so that nothing of the
// user's is read or written, plug-ins from GIMP's folder and pluginsDir,
// in the environment's language or that of language. Returns what it printed.
std::string RunGimp(const ScratchDirectory &home, const std::string &pluginsDir,
                    const std::vector<std::string> &commands, const std::string &language = "") {
    std::ofstream(home / "gimprc")
        << "(plug-in-path \"" << RQ_SEP_GIMP_SYSTEM_PLUGINS << ":" << pluginsDir << "\")\n";
    std::string line =
        "env HOME='" + home.Path() + "' XDG_CONFIG_HOME='" + home / "config" +
        "' XDG_CACHE_HOME='" + home / "cache" + "' XDG_DATA_HOME='" + home / "data" + "' " +
        (language.empty() ? "" : "LC_ALL=C.UTF-8 LANGUAGE=" + language + " ") +
        "'" RQ_SEP_GIMP_CONSOLE "' -i -d -f -n -c --gimprc='" + home / "gimprc" + "'";
    for (const std::string &command : commands)
        line += " -b '" + command + "'";
    line += " -b '(gimp-quit 0)' >'" + home / "said" + "' 2>&1";
    EXPECT_EQ(std::system(line.c_str()), 0) << Slurp(home / "said");
    return Slurp(home / "said");
}

// Script-Fu that opens in, runs the filter (inside a rectangle when given,
// at a strength when given), and saves out with the colour of transparent
// pixels kept.
std::string FilterInGimp(const std::string &in, const std::string &out,
                         const std::string &selection = "", const std::string &strength = "") {
    return "(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE \"" + in + "\" \"" + in +
           "\"))) (layer (car (gimp-image-get-active-layer image)))) " +
           (selection.empty()
                ? ""
                : "(gimp-image-select-rectangle image CHANNEL-OP-REPLACE " + selection + ") ") +
           "(catch #f (" +
           (strength.empty()
                ? "plug-in-rq-sep RUN-NONINTERACTIVE image layer"
                : "plug-in-rq-sep-at-strength RUN-NONINTERACTIVE image layer " + strength) +
           ")) "
           "(file-png-save2 RUN-NONINTERACTIVE image layer \"" +
           out + "\" \"" + out + "\" 0 9 0 0 0 0 0 0 1) (gimp-image-delete image))";
}

// Script-Fu that opens the 16-bit in, made precision (a GIMP constant) when
// given and saved as before, tones it at strength and saves out, saying the
// precision it has then as "precision of out: N".
std::string DeepInGimp(const std::string &in, const std::string &out, const std::string &strength,
                       const std::string &precision = "", const std::string &before = "") {
    const std::string save =
        out.substr(out.size() - 4) == ".png"
            ? "(file-png-save2 RUN-NONINTERACTIVE image layer \"" + out + "\" \"" + out +
                  "\" 0 9 0 0 0 0 0 0 1)"
            : "(gimp-file-save RUN-NONINTERACTIVE image layer \"" + out + "\" \"" + out + "\")";
    return "(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE \"" + in + "\" \"" + in +
           "\"))) (layer (car (gimp-image-get-active-layer image)))) " +
           (precision.empty() ? "" : "(gimp-image-convert-precision image " + precision + ") ") +
           (before.empty() ? ""
                           : "(gimp-file-save RUN-NONINTERACTIVE image layer \"" + before +
                                 "\" \"" + before + "\") ") +
           "(catch #f (plug-in-rq-sep-at-strength RUN-NONINTERACTIVE image layer " + strength +
           ")) (gimp-message (string-append \"precision of " + out +
           ": \" (number->string (car (gimp-image-get-precision image))))) " + save +
           " (gimp-image-delete image))";
}

// Every menu path GIMP has, as it shows them, each said as "menu: PATH".
const char SayMenus[] = "(for-each (lambda (path) (gimp-message (string-append \"menu: \" path))) "
                        "(cadr (gimp-plugins-query \"\")))";

PngLayout Grey(uint32_t width, uint32_t height) {
    PngLayout layout{width, height, PNG_COLOR_TYPE_GRAY};
    for (uint8_t value : VariedBytes(size_t{width} * height, 21))
        layout.samples.push_back(value);
    return layout;
}

PngLayout Indexed(uint32_t width, uint32_t height) {
    PngLayout layout{width, height, PNG_COLOR_TYPE_PALETTE};
    layout.palette = VariedBytes(3 * 16, 22);
    for (uint8_t value : VariedBytes(size_t{width} * height, 23))
        layout.samples.push_back(value % 16);
    return layout;
}

PngLayout WithAlpha(uint32_t width, uint32_t height) {
    PngLayout layout{width, height, PNG_COLOR_TYPE_RGB_ALPHA};
    std::vector<uint8_t> rgba = VariedBytes(4u * width * height, 11);
    const uint8_t alphas[] = {0, 1, 128, 254, 255};
    for (size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = alphas[(i / 4) % 5];
    layout.samples.assign(rgba.begin(), rgba.end());
    return layout;
}

// 100 given is the default's toning; 0 leaves the layer as it is.
const char *const PartStrengths[] = {"0", "37", "100"};

class GimpPlugin : public testing::Test {
protected:
    static void SetUpTestSuite() {
        files_ = new ScratchDirectory;
        WritePng(*files_ / "rgb.png", VariedRgbPng(35, 9, 3));
        WritePng(*files_ / "rgba.png", WithAlpha(17, 5));
        WritePng(*files_ / "selected.png", VariedRgbPng(20, 12, 5));
        WritePng(*files_ / "grey.png", Grey(13, 7));
        WritePng(*files_ / "indexed.png", Indexed(11, 6));
        for (const char *name : {"rgb", "rgba", "grey", "indexed"})
            ASSERT_EQ(RunRqSep({*files_ / (std::string(name) + ".png"),
                                *files_ / (std::string(name) + "-rq-sep.png")})
                          .exitStatus,
                      0);
        for (const char *strength : PartStrengths)
            ASSERT_EQ(RunRqSep({"--strength", strength, *files_ / "rgba.png",
                                *files_ / (std::string("rgba-") + strength + "-rq-sep.png")})
                          .exitStatus,
                      0);
        // The installed plug-in, which finds the installed module under the prefix.
        home_ = new ScratchDirectory;
        const std::string install = "'" RQ_SEP_CMAKE "' --install '" RQ_SEP_BUILD_DIR
                                    "' --prefix '" +
                                    *home_ / "prefix" + "' >/dev/null";
        ASSERT_EQ(std::system(install.c_str()), 0);
        std::vector<std::string> commands = {
            FilterInGimp(*files_ / "rgb.png", *files_ / "rgb-gimp.png"),
            FilterInGimp(*files_ / "rgba.png", *files_ / "rgba-gimp.png"),
            FilterInGimp(*files_ / "grey.png", *files_ / "grey-gimp.png"),
            FilterInGimp(*files_ / "indexed.png", *files_ / "indexed-gimp.png"),
            FilterInGimp(*files_ / "selected.png", *files_ / "selected-gimp.png", "5 3 8 4")};
        for (const char *strength : PartStrengths)
            commands.push_back(FilterInGimp(
                *files_ / "rgba.png", *files_ / (std::string("rgba-") + strength + "-gimp.png"), "",
                strength));
        WriteDeepPng(*files_ / "deep.png", 19, 7);
        for (const char *strength : PartStrengths) {
            const std::string stem = *files_ / (std::string("deep-") + strength);
            commands.push_back(DeepInGimp(*files_ / "deep.png", stem + ".png", strength));
            commands.push_back(DeepInGimp(*files_ / "deep.png", stem + "-float.tif", strength,
                                          "PRECISION-FLOAT-GAMMA", stem + "-float-before.tif"));
            commands.push_back(DeepInGimp(*files_ / "deep.png", stem + "-linear.tif", strength,
                                          "PRECISION-FLOAT-LINEAR", stem + "-linear-before.tif"));
        }
        commands.push_back(SayMenus);
        said_ = RunGimp(*home_, *home_ / "prefix/" RQ_SEP_GIMP_PLUGINS_INSTALL_DIR, commands);
    }
    static void TearDownTestSuite() {
        delete home_;
        delete files_;
    }

    static ScratchDirectory *files_, *home_;
    static std::string said_;
};

ScratchDirectory *GimpPlugin::files_, *GimpPlugin::home_;
std::string GimpPlugin::said_;

// A grey or indexed image is made RGB and toned, as rq-sep tones the file.
TEST_F(GimpPlugin, GivesRqSepsPixelsAndAlphaExactly) {
    for (const char *name : {"rgb", "rgba", "grey", "indexed"}) {
        Decoded gimp = ReadPng(*files_ / (std::string(name) + "-gimp.png"));
        Decoded ours = ReadPng(*files_ / (std::string(name) + "-rq-sep.png"));
        EXPECT_EQ(gimp.width, ours.width) << name << "\n" << said_;
        EXPECT_EQ(gimp.channels, ours.channels) << name;
        EXPECT_EQ(gimp.pixels, ours.pixels) << name;
    }
}

TEST_F(GimpPlugin, GivesRqSepsPixelsAtPartStrength) {
    for (const char *strength : PartStrengths) {
        Decoded gimp = ReadPng(*files_ / (std::string("rgba-") + strength + "-gimp.png"));
        Decoded ours = ReadPng(*files_ / (std::string("rgba-") + strength + "-rq-sep.png"));
        EXPECT_EQ(gimp.pixels, ours.pixels) << strength << "%\n" << said_;
    }
    EXPECT_EQ(ReadPng(*files_ / "rgba-0-gimp.png").pixels, ReadPng(*files_ / "rgba.png").pixels);
}

TEST_F(GimpPlugin, TonesOnlyInsideTheSelection) {
    Decoded in = ReadPng(*files_ / "selected.png");
    Decoded out = ReadPng(*files_ / "selected-gimp.png");
    ASSERT_EQ(out.pixels.size(), in.pixels.size()) << said_;
    for (uint32_t y = 0; y < in.height; ++y)
        for (uint32_t x = 0; x < in.width; ++x) {
            const size_t i = 3 * (size_t{y} * in.width + x);
            const Bgr original = {in.pixels[i], in.pixels[i + 1], in.pixels[i + 2]};
            const Bgr got = {out.pixels[i], out.pixels[i + 1], out.pixels[i + 2]};
            const bool inside = x >= 5 && x < 13 && y >= 3 && y < 7;
            ASSERT_EQ(got, inside ? ClosedFormSepia(original) : original)
                << "pixel " << x << "," << y << (inside ? " inside" : " outside");
        }
}

// 16-bit and float layers toned as the plug-in's header says, from the
// 8-bit rounding of each sample, weighed back at their own depth, which
// they keep; at strength 0, not a bit changes, linear light included.
TEST_F(GimpPlugin, KeepsTheDepthOfDeepLayers) {
    const DeepImage<uint16_t> deep = ReadDeepPng(*files_ / "deep.png");
    for (const char *strength : PartStrengths) {
        SCOPED_TRACE(std::string(strength) + "%");
        const std::string stem = *files_ / (std::string("deep-") + strength);
        const int percent = std::stoi(strength);
        EXPECT_NE(said_.find("precision of " + stem + ".png: 250"), std::string::npos) << said_;
        EXPECT_NE(said_.find("precision of " + stem + "-float.tif: 650"), std::string::npos);
        EXPECT_NE(said_.find("precision of " + stem + "-linear.tif: 600"), std::string::npos);
        const DeepImage<uint16_t> toned = ReadDeepPng(stem + ".png");
        EXPECT_EQ(toned.channels, 4);
        EXPECT_EQ(toned.samples, Expected16(deep, percent).samples);
        const DeepImage<float> before = ReadFloatTiff(stem + "-float-before.tif");
        EXPECT_EQ(ReadFloatTiff(stem + "-float.tif").samples,
                  ExpectedFloat(before, percent).samples);
    }
    EXPECT_EQ(ReadDeepPng(*files_ / "deep-0.png").samples, deep.samples);
    EXPECT_EQ(ReadFloatTiff(*files_ / "deep-0-linear.tif").samples,
              ReadFloatTiff(*files_ / "deep-0-linear-before.tif").samples);
    EXPECT_NE(ReadFloatTiff(*files_ / "deep-37-linear.tif").samples,
              ReadFloatTiff(*files_ / "deep-37-linear-before.tif").samples);
}

// GIMP keeps what plug-ins register in its pluginrc: the label as given,
// S its mnemonic and RQ_SEP's underscore doubled, so that the menu, which
// takes a single underscore for a mnemonic, shows the name whole.
TEST_F(GimpPlugin, RegistersSepiaRqSepWithItsMnemonicAndTheModulesTitle) {
    const std::string registry = Slurp(*home_ / "config/GIMP/2.10/pluginrc");
    const size_t procedure = registry.find("(proc-def \"plug-in-rq-sep\"");
    ASSERT_NE(procedure, std::string::npos) << registry;
    const std::string entry = registry.substr(procedure, 1000);
    EXPECT_NE(
        entry.find("\n         \"セピア: Tone the layer sepia with the RQ_SEP filter module\"\n"),
        std::string::npos)
        << entry;
    EXPECT_NE(entry.find("\n         \"_Sepia (RQ__SEP)…\"\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("(menu-path \"<Image>/Filters/Artistic\")"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\"RGB*, GRAY*, INDEXED*\""), std::string::npos) << entry;
    EXPECT_NE(said_.find("menu: <Image>/Filters/Artistic/Sepia (RQ_SEP)…\n"), std::string::npos)
        << said_;
    // the catalogue GIMP translates the label and blurbs with: the installed one
    EXPECT_NE(registry.find("(locale-def \"rq-sep-gimp\" \"" + *home_ / "prefix/share/locale\")"),
              std::string::npos)
        << registry;
}

// Every text the plug-in marks is in the English catalogue it installs.
TEST_F(GimpPlugin, InstallsAnEnglishCatalogueOfEveryMarkedText) {
    const std::string mo = *home_ / "prefix/share/locale/en/LC_MESSAGES/rq-sep-gimp.mo";
    const std::string line =
        "xgettext --keyword=_ --keyword=N_ --from-code=UTF-8 -o '" + *files_ / "marked.pot" +
        "' " RQ_SEP_GIMP_SOURCES "/*.c && msgunfmt '" + mo + "' -o '" + *files_ / "installed.po" +
        "' && msgcmp '" + *files_ / "installed.po" + "' '" + *files_ / "marked.pot" + "'";
    EXPECT_EQ(std::system(line.c_str()), 0) << line;
}

// Two GIMP starts at once, with the module moved away: from an install (in a
// made-up language whose catalogue marks each text, to see them translated
// through the installed catalogue), and from a user's own plug-in folder,
// where an install's way up to its module means nothing. The entry is there
// and running it says where the module was looked for.
TEST_F(GimpPlugin, SaysWhereAMissingModuleWasLookedFor) {
    ScratchDirectory installHome, lonelyHome, lonely;
    const std::string prefix = installHome / "prefix";
    const std::string install =
        "'" RQ_SEP_CMAKE "' --install '" RQ_SEP_BUILD_DIR "' --prefix '" + prefix +
        "' >/dev/null && rm '" + prefix +
        "/" RQ_SEP_MODULE_INSTALL_DIR "/RQ_SEP.so' && mkdir -p '" + prefix +
        "/share/locale/xx/LC_MESSAGES' && msgfilter -i " RQ_SEP_GIMP_SOURCES "/po/en.po -o '" +
        installHome / "xx.po" + "' sed -e 's/^/{xx}/' && msgfmt -o '" + prefix +
        "/share/locale/xx/LC_MESSAGES/rq-sep-gimp.mo' '" + installHome / "xx.po" + "'";
    ASSERT_EQ(std::system(install.c_str()), 0) << install;
    std::filesystem::create_directories(lonely / "rq-sep-lonely");
    std::filesystem::copy_file(std::string(RQ_SEP_GIMP_PLUGINS) + "/rq-sep/rq-sep",
                               lonely / "rq-sep-lonely/rq-sep-lonely");
    const std::vector<std::string> commands = {
        "(gimp-message (string-append \"registered: \" (car (gimp-procedural-db-proc-info "
        "\"plug-in-rq-sep\"))))",
        "(let* ((image (car (gimp-image-new 3 2 RGB))) (layer (car (gimp-layer-new image 3 2 "
        "RGB-IMAGE \"l\" 100 LAYER-MODE-NORMAL)))) (gimp-image-insert-layer image layer 0 0) "
        "(plug-in-rq-sep RUN-NONINTERACTIVE image layer))"};
    std::string fromInstall, fromLonely;
    std::thread installed([&] {
        fromInstall =
            RunGimp(installHome, prefix + "/" RQ_SEP_GIMP_PLUGINS_INSTALL_DIR, commands, "xx");
    });
    fromLonely = RunGimp(lonelyHome, lonely.Path(), commands);
    installed.join();

    EXPECT_NE(fromInstall.find("registered: {xx}Tone the layer sepia"), std::string::npos)
        << fromInstall;
    EXPECT_NE(fromInstall.find("Procedure execution of plug-in-rq-sep failed: {xx}The RQ_SEP "
                               "module was not found or could not be loaded."),
              std::string::npos)
        << fromInstall;
    for (const std::string &place :
         {prefix + "/" RQ_SEP_GIMP_PLUGINS_INSTALL_DIR "/rq-sep/RQ_SEP.so",
          prefix + "/" RQ_SEP_MODULE_INSTALL_DIR "/RQ_SEP.so",
          std::string(RQ_SEP_INSTALLED_MODULE)})
        EXPECT_NE(fromInstall.find("\n" + place + ": cannot open shared object file"),
                  std::string::npos)
            << place << "\n"
            << fromInstall;

    EXPECT_NE(fromLonely.find("registered: Tone the layer sepia"), std::string::npos) << fromLonely;
    EXPECT_NE(fromLonely.find("failed: The RQ_SEP module was not found or could not be loaded. "
                              "It was looked for in these places:\n" +
                              lonely / "rq-sep-lonely/RQ_SEP.so: cannot open shared object file: "
                                       "No such file or directory\n" RQ_SEP_INSTALLED_MODULE
                                       ": cannot open shared object file: No such file or "
                                       "directory \n"),
              std::string::npos)
        << fromLonely;
}

// Colour with an alpha that differs from row to row.
PngLayout RowsOfTheirOwnAlpha(uint32_t width, uint32_t height) {
    PngLayout layout{width, height, PNG_COLOR_TYPE_RGB_ALPHA};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            layout.samples.insert(layout.samples.end(),
                                  {static_cast<uint16_t>(x % 256), static_cast<uint16_t>(y * 40),
                                   70, static_cast<uint16_t>(20 + y * 40)});
    return layout;
}

// A copy of the plug-in with a module beside it that misbehaves as each
// image's width says (100 + the misbehaviour's number), all in one GIMP
// start: every layer must come out as it went in, and GIMP must be told why
// where the module broke the contract. A module that fetches a row ahead
// keeps it, and must get each row's own alpha back.
TEST_F(GimpPlugin, AMisbehavingModuleLeavesTheLayerUntouched) {
    struct Misbehaviour {
        const char *name;
        uint32_t width;
        std::string said; // empty: the rows come back through unchanged
        bool alpha = false;
    };
    const Misbehaviour table[] = {
        {"returns zero", 102, "the RQ_SEP module returned 0"},
        {"skips a row", 103, "the RQ_SEP module fetched row 2 out of order, before row 1"},
        {"wrong last column", 104,
         "the RQ_SEP module fetched columns 0 to 104 of a row of 104 pixels"},
        {"stores too few rows", 105, "the RQ_SEP module stored 5 of 6 rows"},
        {"fetches past the height", 106, "the RQ_SEP module fetched row 6 of an area of 6 rows"},
        {"stores past the height", 107, "the RQ_SEP module stored row 6 of an area of 6 rows"},
        {"calls from another thread", 108, "the RQ_SEP module called back from another thread"},
        {"fetches a row ahead", 109, "", true},
        {"fetches every row first", 110,
         "the RQ_SEP module fetched row 4 with 4 rows not yet stored", true},
        {"stores before fetching", 113, "the RQ_SEP module stored row 1 before fetching it"},
    };
    ScratchDirectory plugins, home;
    std::filesystem::create_directories(plugins / "rq-sep");
    std::filesystem::copy_file(std::string(RQ_SEP_GIMP_PLUGINS) + "/rq-sep/rq-sep",
                               plugins / "rq-sep/rq-sep");
    std::filesystem::copy_file(RQ_SEP_MISBEHAVING_MODULE, plugins / "rq-sep/RQ_SEP.so");
    std::vector<std::string> commands;
    for (const Misbehaviour &m : table) {
        const std::string in = *files_ / (std::to_string(m.width) + ".png");
        WritePng(in, m.alpha ? RowsOfTheirOwnAlpha(m.width, 6) : VariedRgbPng(m.width, 6, m.width));
        commands.push_back(FilterInGimp(in, *files_ / (std::to_string(m.width) + "-gimp.png")));
    }
    const std::string said = RunGimp(home, plugins.Path(), commands);
    for (const Misbehaviour &m : table) {
        const std::string stem = *files_ / std::to_string(m.width);
        EXPECT_EQ(ReadPng(stem + "-gimp.png").pixels, ReadPng(stem + ".png").pixels) << m.name;
        if (!m.said.empty()) {
            EXPECT_NE(said.find(m.said), std::string::npos) << m.name << ":\n" << said;
        }
    }
}

} // namespace
