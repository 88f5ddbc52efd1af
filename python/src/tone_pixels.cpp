/*
 * Tones a numpy image by describing its memory as pixel views and running the plug-in over them
 * row by row, without copying the pixels first. TonePixels checks both arrays before it makes a
 * view, since the casts and stride reads in the helpers rely on those checks. Where no output is
 * given, or where it overlaps the input in an unsuitable way, TonePixels calls itself with a fresh
 * array. Python objects are handled with the GIL held, and only the run itself releases it.
 */
#include "tone_pixels.h"

#include "array_image.h"
#include "image_failure.h"
#include "formats/image_limits.h"
#include "run/module/in_process_module.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

std::string Shown(const py::handle &object) { return py::str(object).cast<std::string>(); }

[[noreturn]] void Refuse(const py::array &array, const char *name, const std::string &why) {
    throw py::value_error(std::string(name) + " has shape " + Shown(array.attr("shape")) + ": " +
                          why);
}

// Refuses what is not a uint8 image rather than cast it, naming the fault.
// A grey image, (height, width), is taken as one of three equal channels.
py::array CheckedImage(const py::array &array, const char *name, bool greyTaken) {
    if (array.dtype().kind() != 'u' || array.dtype().itemsize() != 1)
        throw py::type_error(std::string(name) + " must be of dtype uint8, not " +
                             Shown(array.dtype()));
    // A two-dimensional out is refused, because a grey input still gives three channels.
    const bool grey = greyTaken && array.ndim() == 2;
    if (!grey && (array.ndim() != 3 || (array.shape(2) != 3 && array.shape(2) != 4)))
        throw py::value_error(std::string(name) +
                              " must have shape (height, width, 3) or "
                              "(height, width, 4)" +
                              (greyTaken ? " or (height, width)" : "") + ", not " +
                              Shown(array.attr("shape")));
    constexpr py::ssize_t Largest = std::numeric_limits<int32_t>::max();
    // This limit lets ViewOf narrow both sizes to int32_t without loss.
    if (array.shape(0) > Largest || array.shape(1) > Largest)
        Refuse(array, name, "more than 2147483647 rows or columns");
    // An image with no rows or no columns skips the dimension check and is accepted.
    if (array.size() != 0)
        if (auto failure = CheckDimensions(array.shape(1), array.shape(0), UINT64_MAX))
            Refuse(array, name, failure->detail);
    return array;
}

// A (4, 5) grey image gives (4, 5, 3), while (4, 5, 4) stays as it is.
std::vector<py::ssize_t> ColourShape(const py::array &array) {
    return {array.shape(0), array.shape(1), array.ndim() == 2 ? 3 : array.shape(2)};
}

// A grey image's one channel is read three times over: a channel stride of 0.
PixelView ViewOf(const py::array &array, uint8_t *data) {
    const bool grey = array.ndim() == 2;
    // Strides are in bytes and are passed on as numpy has them, so slices and flipped images,
    // whose strides may be negative, need no copy.
    return PixelView{data,
                     static_cast<int32_t>(array.shape(1)),
                     static_cast<int32_t>(array.shape(0)),
                     grey ? 3 : static_cast<int>(array.shape(2)),
                     array.strides(0),
                     array.strides(1),
                     grey ? 0 : array.strides(2)};
}

// The first and one past the last byte the view can reach.
std::pair<const uint8_t *, const uint8_t *> Extent(const py::array &array) {
    const uint8_t *first = static_cast<const uint8_t *>(array.data());
    const uint8_t *last = first;
    for (py::ssize_t axis = 0; axis < array.ndim(); ++axis) {
        // A negative stride moves the start down, a positive one the end up. For a contiguous (4,
        // 5, 3) image with its rows flipped, the strides -15, 3 and 1 reach -45, 12 and 2: the
        // extent runs from data - 45 to data + 15, which is 60 bytes.
        const py::ssize_t reach = (array.shape(axis) - 1) * array.strides(axis);
        (reach < 0 ? first : last) += reach;
    }
    return {first, last + 1};
}

// Rows are fetched before they are stored, so the very same view can be
// toned in place; any other overlap would read pixels already toned.
bool OverlapsOtherwise(const py::array &pixels, const py::array &out) {
    // An empty axis would make the reach in Extent meaningless, so empty images leave before it is
    // called.
    if (pixels.size() == 0)
        return false;
    // The number of axes is compared before the strides, since a grey source has two strides and
    // out has three.
    const bool same = pixels.data() == out.data() && pixels.ndim() == out.ndim() &&
                      std::equal(pixels.strides(), pixels.strides() + pixels.ndim(), out.strides());
    const auto [pixelsFirst, pixelsEnd] = Extent(pixels);
    const auto [outFirst, outEnd] = Extent(out);
    // The test is on whole extents, so the left and right halves of one image count as overlapping
    // though they share no byte. That costs a temporary array, not a wrong result.
    return !same && pixelsFirst < outEnd && outFirst < pixelsEnd;
}

} // namespace

py::array TonePixels(const PluginModule &plugin, const py::object &pixels, const py::object &out) {
    // asarray hands back an existing array without a copy. A list of Python ints becomes a wider
    // integer type and is then refused by the dtype check.
    const py::array source =
        CheckedImage(py::module_::import("numpy").attr("asarray")(pixels), "pixels", true);
    // The new array has the colour shape, so the nested call passes its checks and goes no deeper.
    if (out.is_none())
        return TonePixels(plugin, source, py::array(source.dtype(), ColourShape(source)));
    if (!py::isinstance<py::array>(out))
        throw py::type_error("out must be a numpy array, not " +
                             Shown(py::type::handle_of(out).attr("__name__")));
    py::array target = CheckedImage(py::reinterpret_borrow<py::array>(out), "out", false);
    const std::vector<py::ssize_t> shape = ColourShape(source);
    if (!std::equal(shape.begin(), shape.end(), target.shape()))
        throw py::value_error("out has shape " + Shown(target.attr("shape")) + ", pixels " +
                              Shown(source.attr("shape")));
    // Tested ahead of the overlap branch, because that branch writes to out as well.
    if (!target.writeable())
        throw py::value_error("out is read-only");
    if (OverlapsOtherwise(source, target)) {
        // The result is complete before it is copied into out, so a failed run leaves out
        // unchanged.
        target[py::ellipsis()] = TonePixels(plugin, source, py::none());
        return target;
    }

    // read only, though numpy may have it writable or not
    const PixelView from =
        ViewOf(source, const_cast<uint8_t *>(static_cast<const uint8_t *>(source.data())));
    const PixelView to = ViewOf(target, static_cast<uint8_t *>(target.mutable_data()));
    // Declared outside the block so that the exception is thrown after the GIL is held again.
    std::optional<Failure> failure;
    {
        py::gil_scoped_release released;
        ArraySource rows(from);
        ArraySink toned(to);
        failure = RunInProcessOverRows(plugin, rows, toned, FileEvents{});
    }
    if (failure)
        throw ImageFailure(*failure);
    return target;
}
