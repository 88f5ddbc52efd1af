// The extension behind the rq_sep package: the plug-in loaded as rq-sep
// loads it, and the host's in-process module and one file's run over it.
#include "image_failure.h"
#include "keyword_options.h"
#include "tone_one_file.h"
#include "tone_pixels.h"

#include "cli/file_list.h"
#include "cli/job_plan.h"
#include "cli/version_text.h"
#include "run/batch/outcome_report.h"
#include "values/display_name.h"

#include <pybind11/stl.h>

#include <memory>

namespace py = pybind11;

namespace {

// Serves as the constructor of Python's Plugin, so a Plugin object exists only once its module has
// loaded. A failed load throws ImageFailure, which the translator below raises as ImageError.
std::unique_ptr<PluginModule> LoadPlugin(const std::string &path) {
    auto plugin = std::make_unique<PluginModule>();
    std::string error;
    if (!plugin->Load(path, &error))
        throw ImageFailure(Failure{HostError::PluginFailed, error});
    return plugin;
}

// Sets the Python error first, because error_already_set picks up the pending one; pybind11
// restores it on the way back to Python. The caller must hold the GIL. Made from a message alone,
// the OSError has no errno.
[[noreturn]] void RaiseOSError(const std::string &message) {
    PyErr_SetString(PyExc_OSError, message.c_str());
    throw py::error_already_set();
}

// Maps the Python function's name to the face its options are parsed for; any other name is a
// ValueError.
OptionFace FaceOf(const std::string &function) {
    if (function == "tone_file")
        return InToneFile;
    if (function == "tone_files")
        return InToneFiles;
    throw py::value_error("no function " + function + " takes rq-sep's options");
}

} // namespace

// The name here must match the extension's file name, as Python's import looks for an init
// function made from it. PlannedFile and ToneFileReply are bound before tone_file, so that its
// generated signature can show their Python names.
PYBIND11_MODULE(_rq_sep, module) {
    // an OSError, as Python's own failures to read or write a file are
    static py::exception<ImageFailure> imageError(module, "ImageError", PyExc_OSError);
    // pybind11 keeps a translator as a plain function pointer, so this lambda cannot capture;
    // imageError is static for that reason. An exception of another type escapes the rethrow and
    // goes on to the translators registered earlier.
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown)
                std::rethrow_exception(thrown);
        } catch (const ImageFailure &failure) {
            // The exception is built by calling its type, not set from a text, because the code
            // attribute has to be on the instance before it is raised.
            py::object error = py::reinterpret_borrow<py::object>(imageError)(failure.what());
            error.attr("code") = failure.code;
            PyErr_SetObject(imageError.ptr(), error.ptr());
        }
    });
    module.attr("version") = ProgramVersion();
    module.def("version_text", &VersionText, py::arg("program"));
    module.def("options", &OptionTable);
    module.def(
        "check_options",
        [](const std::string &function, const py::dict &keywords) {
            // The parsed options are dropped: the call is made for the errors it can raise. FaceOf
            // runs first, so an unknown function name is rejected before the keywords are looked
            // at.
            KeywordOptions(keywords, FaceOf(function), function.c_str());
        },
        py::arg("function"), py::arg("keywords"));

    // The constructor takes names as str or bytes, both of which pybind11 accepts for a
    // std::string, and None for the format. Returned as plain strings, the names would be decoded
    // as UTF-8 and raise where they are not.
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
            // An unset result is the failure, with its reason in error; an empty vector is no
            // error and comes back as an empty list.
            if (!names)
                throw py::value_error(error);
            // Filled by hand, since the automatic conversion of a string vector would decode each
            // name as UTF-8.
            py::list listed;
            for (const std::string &name : *names)
                listed.append(py::bytes(name));
            return listed;
        },
        py::arg("path"), py::arg("nul_separated"));
    module.def("plan_files", &PlanFiles, py::arg("inputs"), py::arg("output"),
               py::arg("output_dir"), py::arg("format"));

    // No constructor is bound, so Python code can read replies but not make them.
    py::class_<ToneFileReply>(module, "ToneFileReply")
        .def_readonly("status", &ToneFileReply::status)
        .def_property_readonly("message",
                               [](const ToneFileReply &reply) { return py::bytes(reply.message); })
        .def_readonly("code", &ToneFileReply::code)
        .def_readonly("system_error", &ToneFileReply::systemError)
        .def_readonly("pixels", &ToneFileReply::pixels)
        .def_readonly("warnings", &ToneFileReply::warnings);

    // rq-sep's --report, for rq-sep-dask: the same lines by the same code
    py::class_<OutcomeReport>(module, "Report")
        .def(py::init([](const std::string &path) {
                 auto report = std::make_unique<OutcomeReport>();
                 std::string error;
                 // Opening is part of construction, so Python never holds a report that failed to
                 // open; the unique_ptr frees it when RaiseOSError throws.
                 if (!report->Open(path, &error))
                     RaiseOSError(error);
                 return report;
             }),
             py::arg("path"))
        .def(
            "add",
            [](OutcomeReport &report, const std::string &input, const std::string &output,
               const std::string &status, const std::optional<std::string> &error, uint64_t pixels,
               double seconds) {
                // None arrives as an unset optional and is passed on as a null pointer. Otherwise
                // the pointer is to the argument's own string, valid only during this call.
                report.Add(input, output, status, error ? &*error : nullptr, pixels, seconds);
            },
            py::arg("input"), py::arg("output"), py::arg("status"), py::arg("error"),
            py::arg("pixels"), py::arg("seconds"))
        .def("close", [](OutcomeReport &report) {
            std::string error;
            // A failure found on closing becomes an OSError here, so callers need to call close to
            // hear of it.
            if (!report.Close(&error))
                RaiseOSError(error);
        });

    // TonePixels and the tone_file lambda are free functions bound as methods: the Plugin is their
    // first argument, and the named arguments begin with the second.
    py::class_<PluginModule>(module, "Plugin")
        .def(py::init(&LoadPlugin), py::arg("path"))
        .def("title", &PluginModule::TitleUtf8)
        .def("tone", &TonePixels, py::arg("pixels"), py::arg("out"))
        .def(
            "tone_file",
            [](const PluginModule &plugin, const PlannedFile &file, const py::dict &keywords) {
                // Keywords are parsed anew for each call, before ToneFile starts. Only the
                // settings are passed on; batch fields such as jobs have no part in toning one
                // file.
                return ToneFile(plugin, file,
                                KeywordOptions(keywords, InToneFile, "tone_file").batch.settings);
            },
            py::arg("file"), py::arg("keywords"));
}
