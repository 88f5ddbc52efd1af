// The extension behind the rq_sep package: the plug-in loaded as rq-sep
// loads it, and the host's in-process module and one file's run over it.
#include "keyword_options.h"
#include "tone_one_file.h"
#include "tone_pixels.h"

#include "cli/file_list.h"
#include "cli/job_plan.h"
#include "cli/version_text.h"
#include "values/display_name.h"

#include <pybind11/stl.h>

#include <memory>

namespace py = pybind11;

namespace {

std::unique_ptr<PluginModule> LoadPlugin(const std::string &path) {
    auto plugin = std::make_unique<PluginModule>();
    std::string error;
    if (!plugin->Load(path, &error))
        throw ImageFailure(error);
    return plugin;
}

OptionFace FaceOf(const std::string &function) {
    if (function == "tone_file")
        return InToneFile;
    if (function == "tone_files")
        return InToneFiles;
    throw py::value_error("no function " + function + " takes rq-sep's options");
}

} // namespace

PYBIND11_MODULE(_rq_sep, module) {
    py::register_exception<ImageFailure>(module, "ImageError");
    module.attr("version") = ProgramVersion();
    module.def("version_text", &VersionText, py::arg("program"));
    module.def("options", &OptionTable);
    module.def(
        "check_options",
        [](const std::string &function, const py::dict &keywords) {
            KeywordOptions(keywords, FaceOf(function), function.c_str());
        },
        py::arg("function"), py::arg("keywords"));

    py::class_<PlannedFile>(module, "PlannedFile")
        .def(py::init<std::string, std::string, std::optional<std::string>>())
        .def_property_readonly("input",
                               [](const PlannedFile &file) { return py::bytes(file.input); })
        .def_property_readonly("output",
                               [](const PlannedFile &file) { return py::bytes(file.output); })
        .def_readonly("format", &PlannedFile::format);
    // Names and messages go back as bytes, for os.fsdecode: a file's name
    // need not be UTF-8.
    module.def(
        "display_name", [](const std::string &name) { return py::bytes(DisplayName(name)); },
        py::arg("name"));
    module.def(
        "read_file_list",
        [](const std::string &path, bool nulSeparated) {
            std::string error;
            std::optional<std::vector<std::string>> names =
                ReadFileList(path, nulSeparated, &error);
            if (!names)
                throw py::value_error(error);
            py::list listed;
            for (const std::string &name : *names)
                listed.append(py::bytes(name));
            return listed;
        },
        py::arg("path"), py::arg("nul_separated"));
    module.def("plan_files", &PlanFiles, py::arg("inputs"), py::arg("output"),
               py::arg("output_dir"), py::arg("format"));

    py::class_<ToneFileReply>(module, "ToneFileReply")
        .def_readonly("status", &ToneFileReply::status)
        .def_property_readonly("message",
                               [](const ToneFileReply &reply) { return py::bytes(reply.message); })
        .def_readonly("pixels", &ToneFileReply::pixels)
        .def_readonly("warnings", &ToneFileReply::warnings);

    py::class_<PluginModule>(module, "Plugin")
        .def(py::init(&LoadPlugin), py::arg("path"))
        .def("title", &PluginModule::TitleUtf8)
        .def("tone", &TonePixels, py::arg("pixels"), py::arg("out"))
        .def(
            "tone_file",
            [](const PluginModule &plugin, const PlannedFile &file, const py::dict &keywords) {
                return ToneFile(plugin, file,
                                KeywordOptions(keywords, InToneFile, "tone_file").batch.settings);
            },
            py::arg("file"), py::arg("keywords"));
}
