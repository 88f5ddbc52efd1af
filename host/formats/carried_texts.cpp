/*
 * Moves an image's keyword texts into a new EXIF block or XMP packet, for an output format that
 * can hold one. Place decides where each text goes; WithTextsCarried builds the blocks from that
 * and then empties the text list, while HomelessTexts names what found no place. Both rely on the
 * same decision, so HomelessTexts has to be given the metadata as it was before WithTextsCarried.
 */
#include "formats/carried_texts.h"

#include "formats/exif/exif_directory.h"
#include "formats/text_encoding.h"

#include <algorithm>

namespace {

struct Home {
    const char *keyword;
    uint16_t exifTag;    // 0: none
    const char *element; // the XMP property
    const char *array;   // its container: "Alt", "Seq", or none for a simple value
};

constexpr Home Homes[] = {
    {"Title", 0, "dc:title", "Alt"},
    {"Author", 0x013B, "dc:creator", "Seq"},
    {"Description", 0x010E, "dc:description", "Alt"},
    {"Copyright", 0x8298, "dc:rights", "Alt"},
    {"Software", 0x0131, "xmp:CreatorTool", nullptr},
};

// The match is exact, case included. The result points into the static table, so two texts share a
// home exactly when their pointers are equal, which Place relies on.
const Home *HomeOf(const std::string &keyword) {
    for (const Home &home : Homes)
        if (keyword == home.keyword)
            return &home;
    return nullptr;
}

// Enough for element content, where XmpPacket puts the values; inside an attribute, quotes would
// need escaping too.
std::string XmlEscaped(const std::vector<uint8_t> &text) {
    std::string escaped;
    for (uint8_t byte : text)
        switch (byte) {
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '&':
            escaped += "&amp;";
            break;
        default:
            escaped += static_cast<char>(byte);
        }
    return escaped;
}

std::vector<uint8_t>
XmpPacket(const std::vector<std::pair<const Home *, const KeywordText *>> &texts) {
    std::string packet =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">";
    for (const auto &[home, text] : texts) {
        const std::string value = XmlEscaped(text->text);
        const std::string open = std::string("<") + home->element + ">",
                          close = std::string("</") + home->element + ">";
        // Testing for null first also keeps a null array out of the string building below.
        if (!home->array)
            packet += open + value + close;
        else
            packet += open + "<rdf:" + home->array + "><rdf:li" +
                      (std::string(home->array) == "Alt" ? " xml:lang=\"x-default\"" : "") + ">" +
                      value + "</rdf:li></rdf:" + home->array + ">" + close;
    }
    packet += "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    return std::vector<uint8_t>(packet.begin(), packet.end());
}

bool HasEntry(const ExifDirectory &directory, uint16_t tag) {
    return std::any_of(directory.entries.begin(), directory.entries.end(),
                       [tag](const ExifEntry &entry) { return entry.tag == tag; });
}

} // namespace

namespace {

// inXmp and homeless point into the metadata's texts, so they are valid only while that list is
// unchanged; ifd0 has its own copies.
struct Placed {
    ExifDirectory ifd0;
    std::vector<std::pair<const Home *, const KeywordText *>> inXmp;
    std::vector<const KeywordText *> homeless;
};

Placed Place(const ImageFormat &format, const ImageMetadata &metadata) {
    Placed placed;
    // Formats are compared by address. For the image's own format nothing is placed and nothing
    // counts as homeless.
    if (metadata.origin == &format)
        return placed;
    // A block the image already has is never added to: with EXIF present, an Author text can only
    // go to XMP.
    const bool exifFree = (format.holds & HoldsExif) && metadata.exif.empty();
    const bool xmpFree = (format.holds & HoldsXmp) && metadata.xmp.empty();
    // The first text to claim a place keeps it. Of three ASCII Author texts, with both blocks
    // free, the first takes tag 0x013B, the second dc:creator, and the third is homeless.
    for (const KeywordText &text : metadata.texts) {
        const Home *home = HomeOf(text.keyword);
        const auto sameHome = [home](const std::pair<const Home *, const KeywordText *> &other) {
            return other.first == home;
        };
        // EXIF's ASCII is seven bits
        if (home && home->exifTag && exifFree && IsAscii(text.text) &&
            !HasEntry(placed.ifd0, home->exifTag))
            placed.ifd0.entries.push_back(
                ExifTextEntry(home->exifTag, std::string(text.text.begin(), text.text.end())));
        else if (home && xmpFree &&
                 std::none_of(placed.inXmp.begin(), placed.inXmp.end(), sameHome))
            placed.inXmp.emplace_back(home, &text);
        else
            placed.homeless.push_back(&text);
    }
    return placed;
}

} // namespace

ImageMetadata WithTextsCarried(const ImageFormat &format, ImageMetadata metadata) {
    if (metadata.texts.empty())
        return metadata;
    Placed placed = Place(format, metadata);
    if (!placed.ifd0.entries.empty()) {
        // One short, low byte first: orientation 6 is stored as 6, 0.
        if (metadata.orientation) // for the EXIF written to say it
            placed.ifd0.entries.push_back(ExifEntry{
                0x0112, ExifShortType, 1, {static_cast<uint8_t>(*metadata.orientation), 0}});
        metadata.exif = ExifBlockOf(placed.ifd0);
    }
    if (!placed.inXmp.empty())
        metadata.xmp = XmpPacket(placed.inXmp);
    // Only after XmpPacket has copied the values that inXmp points to.
    metadata.texts.clear();
    return metadata;
}

// A keyword appears once for each of its texts left out, so it can repeat.
std::vector<std::string> HomelessTexts(const ImageFormat &format, const ImageMetadata &metadata) {
    std::vector<std::string> keywords;
    for (const KeywordText *text : Place(format, metadata).homeless)
        keywords.push_back(text->keyword);
    return keywords;
}
