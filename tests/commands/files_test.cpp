// Stored images and logos: names, folders, refused names, and the rows that point at them.

#include "fixture.hpp"

#include <fstream>
#include <regex>

namespace {

// Runs the upload, lookup and delete commands for images and logos through the dispatcher, then
// checks their answers against two other witnesses: the files in the folders and the rows in the
// database. An upload needs a parent row, so a test makes an action first, and a progress entry
// under it where one is needed. The commands take the state's lock themselves, while the tests
// take it only for short counting queries. Each test starts from an empty database and folder, so
// counts can be compared as absolute numbers.
class FilesTest : public CommandsTest {
protected:
    std::int64_t new_action(const char* title = "a") {
        return ok("create_action", {{"input", {{"title", title}}}})["id"].get<std::int64_t>();
    }
    // The action must already exist, as the entry is stored under its id.
    std::int64_t new_progress(std::int64_t action) {
        return ok("create_progress", {{"actionId", action}, {"input", {{"content", "c"}}}})["id"].get<std::int64_t>();
    }
    fs::path images() const { return data_dir() / "images"; }
    fs::path logos() const { return data_dir() / "logos"; }
    // Holds the state's lock until the number has been read, and releases it on return so the next
    // command can take it. The result is dereferenced unchecked, so the SQL must be valid and
    // yield a row; `SELECT COUNT(*)` gives one even for an empty table.
    std::int64_t count(const char* sql) {
        auto g = state_->lock();
        return *db::sqlite::query_scalar<std::int64_t>(g->conn(), sql);
    }
};

// The shape of a version 4 UUID in lower-case hex: the third group starts with 4 and the fourth
// with 8, 9, a or b. Whatever follows the dot is captured as the extension, in any case.
const std::regex kStoredName("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.(.*)");

// Gives the extension of a stored name. A name of another shape yields a marker text that equals
// no expected extension, so the failing comparison prints the odd name itself.
std::string suffix_of(const std::string& stored) {
    std::smatch m;
    if (!std::regex_match(stored, m, kStoredName)) return "<bad name " + stored + ">";
    return m[1];
}

TEST_F(FilesTest, UploadedImagesKeepTheirExtensionAndBytes) {
    struct Case {
        // Json rather than a string, so that a case can pass null as the name.
        Json original;
        const char* ext;
    };
    // A null name falls back to png, the letter case is kept (`JPG` stays `JPG`), and only the
    // part after the last dot counts, so `a.b.gif` gives `gif`. The bytes are a PNG header in
    // every case, so for these names the extension comes from the name and not from the content.
    const Case cases[] = {{nullptr, "png"}, {"Photo.JPG", "JPG"}, {"a.b.gif", "gif"}, {"pasted.webp", "webp"}};
    auto action = new_action();
    auto progress = new_progress(action);
    // The upload takes a list of numbers, while a file is read back as chars; this copy puts both
    // in one form for the comparison.
    const std::string png(kPngBytes.begin(), kPngBytes.end());
    for (const auto& tc : cases) {
        auto note = ok("upload_action_notes_image",
                       {{"actionId", action}, {"imageData", kPngBytes}, {"originalName", tc.original}});
        auto prog = ok("upload_progress_image",
                       {{"progressId", progress}, {"imageData", kPngBytes}, {"originalName", tc.original}});
        for (const auto& rec : {note, prog}) {
            std::string name = rec["file_name"];
            EXPECT_EQ(suffix_of(name), tc.ext) << tc.original.dump();
            EXPECT_EQ(rec["original_name"], tc.original);
            std::ifstream in(images() / name, std::ios::binary);
            std::string got((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(got, png);
        }
        // The same bytes under the same original name still get two names, so neither record can
        // overwrite or delete the other's file.
        EXPECT_NE(note["file_name"], prog["file_name"]);
    }
    // Absent originalName is accepted as null.
    auto unnamed = ok("upload_action_notes_image", {{"actionId", action}, {"imageData", kPngBytes}});
    EXPECT_EQ(suffix_of(unnamed["file_name"]), "png");
    // Four cases plus the unnamed upload make 5. The progress images are not among them, although
    // they lie in the same folder.
    EXPECT_EQ(ok("get_action_notes_images", {{"actionId", action}}).size(), std::size(cases) + 1);
}

TEST_F(FilesTest, UploadsTheWindowCannotShowAreRefusedAndNothingIsStored) {
    auto action = new_action();
    auto progress = new_progress(action);
    // The smallest text taken as an SVG here: a lone root element with its namespace.
    const std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
    const std::vector<int> svg(text.begin(), text.end());
    const std::string not_shown =
        "不支持的图片格式: 文件不是 PNG、JPEG、GIF、WebP、BMP、ICO、AVIF 或 SVG 图片";
    // The whole error text is compared, so a change in the wording or in the order of the checks
    // shows up here. `noext` is reported as its own extension, which means that a name without a
    // dot is read as one.
    struct Case {
        std::vector<int> bytes;
        Json original;
        std::string error;
    } cases[] = {
        // Names whose extension the window does not show as an image.
        {kPngBytes, "noext", "不支持的图片格式: noext"},
        {kPngBytes, "x.", "不支持的图片格式: 无扩展名"},
        {kPngBytes, ".hidden", "不支持的图片格式: hidden"},
        {kPngBytes, "scan.tif", "不支持的图片格式: tif"},
        // Bytes that are no image of a shown type, whatever the name says.
        {{}, nullptr, not_shown},
        {{0, 1, 255}, "a.png", not_shown},
        {{'I', 'I', '*', 0, 8, 0, 0, 0}, "scan.jpg", not_shown},
        {{'<', 'h', 't', 'm', 'l', '>'}, "page.svg", not_shown},
        // SVG is read as SVG only under its own name, and nothing else is.
        {kPngBytes, "x.SVG", "不支持的图片格式: 文件名是 SVG，内容却是 image/png"},
        {svg, "drawing.png", "不支持的图片格式: 文件名是 png，内容却是 image/svg+xml"},
    };
    // Both commands get each case and must answer with the same text.
    for (const auto& tc : cases) {
        EXPECT_EQ(err("upload_action_notes_image",
                      {{"actionId", action}, {"imageData", tc.bytes}, {"originalName", tc.original}}),
                  tc.error)
            << tc.original.dump();
        EXPECT_EQ(err("upload_progress_image",
                      {{"progressId", progress}, {"imageData", tc.bytes}, {"originalName", tc.original}}),
                  tc.error)
            << tc.original.dump();
    }
    // `fs::is_empty` throws on a missing path, so existence is asked first. Either no folder or an
    // empty one passes.
    EXPECT_FALSE(fs::exists(images()) && !fs::is_empty(images()));
    EXPECT_EQ(count("SELECT COUNT(*) FROM action_notes_images"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM progress_images"), 0);
}

TEST_F(FilesTest, UploadsTheDecoderRefusesAreRefusedWithTheirReasonAndNothingIsStored) {
    auto action = new_action();
    auto progress = new_progress(action);
    // The logo command takes a path instead of bytes, so it needs a real source file, kept outside
    // the data folder.
    fs::create_directories(tmp_ / "src");
    const auto logo = tmp_ / "src" / "logo.png";
    // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
    // before a command reads them.
    std::ofstream(logo, std::ios::binary) << std::string(kPngBytes.begin(), kPngBytes.end());
    using Outcome = ports::ImageCheck::Outcome;
    // The check is what the fake decoder will answer. 30000 × 30000 is 900 million pixels, over
    // the limit of 250 million, and both sides appear in the message; the second message gives no
    // size, though the check carries 12 and 11.
    struct Case {
        ports::ImageCheck check;
        std::string error;
    } cases[] = {
        {{Outcome::TooLarge, 30000, 30000}, "图片尺寸过大：30000 × 30000 像素，超过了 2.5 亿像素的上限"},
        {{Outcome::Undecodable, 12, 11}, "无法读取这张图片：文件已损坏，或无法在限定的时间和内存内解码"},
    };
    for (const auto& c : cases) {
        // The answer stays set for the three uploads that follow.
        fake_.set_image_check(c.check);
        EXPECT_EQ(err("upload_action_notes_image", {{"actionId", action}, {"imageData", kPngBytes}, {"originalName", "a.png"}}),
                  c.error);
        EXPECT_EQ(err("upload_progress_image", {{"progressId", progress}, {"imageData", kPngBytes}}), c.error);
        EXPECT_EQ(err("upload_project_logo", {{"filePath", logo.string()}}), c.error);
    }
    EXPECT_FALSE(fs::exists(images()) && !fs::is_empty(images()));
    EXPECT_FALSE(fs::exists(logos()) && !fs::is_empty(logos()));
    EXPECT_EQ(count("SELECT COUNT(*) FROM action_notes_images"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM progress_images"), 0);
    // Each was given to the decoder with the type its content has, whatever its name said.
    for (const auto& [mime, size] : fake_.checked_images()) {
        EXPECT_EQ(mime, "image/png");
        EXPECT_EQ(size, kPngBytes.size());
    }
    // Two cases with three uploads each: 2 × 3 = 6 calls to the decoder.
    EXPECT_EQ(fake_.checked_images().size(), 6u);
    // An SVG is shown by the page as it is: never decoded here.
    fake_.set_image_check({});
    const std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
    ok("upload_action_notes_image",
       {{"actionId", action}, {"imageData", std::vector<int>(text.begin(), text.end())}, {"originalName", "d.svg"}});
    EXPECT_EQ(fake_.checked_images().size(), 6u);
}

// The part after the last dot becomes part of the stored name, so it must not hold a separator.
// `../x` would give `/x`, `a./b` would give `/b`, and `/etc/x` has no dot, so the whole name
// counts as the extension.
TEST_F(FilesTest, UploadExtensionsThatCouldLeaveTheFolderAreRefused) {
    auto action = new_action();
    for (const char* original : {"../x", "/etc/x", "a./b"}) {
        auto text = err("upload_action_notes_image", {{"actionId", action}, {"imageData", kPngBytes}, {"originalName", original}});
        // Only the prefix is compared; it tells this refusal apart from the one for an unsupported
        // format.
        EXPECT_TRUE(text.starts_with("Invalid input: ")) << text;
    }
    // The length 5 is given because the text holds a NUL after `a.p`; without it the string would
    // end there.
    auto nul = err("upload_progress_image",
                   {{"progressId", new_progress(action)}, {"imageData", kPngBytes}, {"originalName", std::string("a.p\0g", 5)}});
    EXPECT_TRUE(nul.starts_with("Invalid input: ")) << nul;
    EXPECT_FALSE(fs::exists(images()) && !fs::is_empty(images()));
    EXPECT_EQ(count("SELECT COUNT(*) FROM action_notes_images"), 0);
}

// Number 4242 names no row in a fresh database, so the refusal comes from the database and not
// from the checks on the picture.
TEST_F(FilesTest, UploadForAMissingRowFailsAndStoresNothing) {
    for (const char* cmd : {"upload_progress_image", "upload_action_notes_image"}) {
        // `upload_` has seven characters, so index 7 is the first letter of what follows: `p` for
        // the progress command, `a` for the action one.
        auto text = err(cmd, {{cmd[7] == 'p' ? "progressId" : "actionId", 4242}, {"imageData", kPngBytes}});
        EXPECT_TRUE(text.starts_with("Database error: ")) << cmd << ": " << text;
    }
    // There is no test for existence here: `fs::is_empty` would throw on a missing folder. The
    // failed uploads are thus expected to leave the folder behind, but no file in it.
    EXPECT_TRUE(fs::is_empty(images()));
}

// The page sends an image's bytes beside the call's text; the window hands them to
// the command as a binary value, which it reads as it reads the list of byte values.
TEST_F(FilesTest, BytesThatCameAsBytesAreStoredAsTheListIs) {
    auto action = new_action();
    auto progress = new_progress(action);
    std::vector<std::uint8_t> png(kPngBytes.begin(), kPngBytes.end());
    std::vector<std::uint8_t> photo = png;
    // `resize` keeps the PNG header in front and pads behind it, so the type is still recognised
    // at 9 MiB.
    photo.resize(9u * 1024 * 1024, 0x5a);  // a photo's size: bytes after the picture's end
    for (const auto& bytes : {png, photo}) {
        auto note = ok("upload_action_notes_image",
                       {{"actionId", action}, {"imageData", Json::binary(bytes)}, {"originalName", "p.PNG"}});
        auto entry = ok("upload_progress_image", {{"progressId", progress}, {"imageData", Json::binary(bytes)}});
        for (const auto& stored : {note, entry}) {
            std::ifstream in(images() / stored["file_name"].get<std::string>(), std::ios::binary);
            // Reads the whole file, so a cut, padded or altered copy fails the comparison.
            const std::vector<std::uint8_t> back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(back, bytes);
        }
    }
    // Other arguments take no bytes.
    auto text = err("get_action", {{"id", Json::binary({1, 2})}});
    EXPECT_TRUE(text.starts_with("invalid args `id`")) << text;
}

// The limit is 64 MiB inclusive. The PNG header stays in front at each size, which leaves the size
// as the reason for a refusal.
TEST_F(FilesTest, ImagesOverTheLimitAreRefusedNamingIt) {
    auto action = new_action();
    std::vector<std::uint8_t> big(kPngBytes.begin(), kPngBytes.end());
    // One byte too many, 67108865. The message says 64.1 and not 64.0: the size is rounded up to a
    // tenth, so that it does not read as equal to the limit.
    big.resize(64u * 1024 * 1024 + 1);
    EXPECT_EQ(err("upload_action_notes_image", {{"actionId", action}, {"imageData", Json::binary(big)}}),
              "图片过大: 64.1 MiB，上限为 64 MiB");
    // Exactly 70 MiB, which rounding up leaves at 70.0.
    big.resize(70u * 1024 * 1024);
    EXPECT_EQ(err("upload_progress_image", {{"progressId", new_progress(action)}, {"imageData", Json::binary(big)}}),
              "图片过大: 70.0 MiB，上限为 64 MiB");
    // Shrinks the buffer to the limit itself, which is still accepted.
    big.resize(64u * 1024 * 1024);
    ok("upload_action_notes_image", {{"actionId", action}, {"imageData", Json::binary(big)}});
    // One file for three uploads: neither refused one left anything behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(images()), fs::directory_iterator()), 1);
}

TEST_F(FilesTest, LogoExtensions) {
    fs::create_directories(tmp_ / "src");
    // Writes a source file and returns its path. The default content, `logo`, is no image, so a
    // case that leaves it out is refused for its content if its name passes. The `src` folder must
    // exist, since a stream does not create it.
    auto source = [&](const std::string& name, const std::string& bytes = "logo") {
        auto p = tmp_ / "src" / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    };
    // The contents must be an image of the offered types, whatever the name says.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), jpeg("\xFF\xD8\xFF\xE0\0\x10JFIF", 10);
    // The length 16 is given because the size field after `RIFF` holds NULs, which would otherwise
    // cut the text to five characters.
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>", webp("RIFF\x24\0\0\0WEBPVP8 ", 16);
    // Refused before the logos folder exists.
    for (const char* bad : {"a.gif", "x.", "b.PNG.exe"}) {
        auto text = err("upload_project_logo", {{"filePath", source(bad)}});
        EXPECT_TRUE(text.starts_with("不支持的图片格式: ")) << text;
        // Asked after each name, since the first accepted logo will create the folder.
        EXPECT_FALSE(fs::exists(logos())) << bad;
    }
    EXPECT_EQ(err("upload_project_logo", {{"filePath", source("a.gif")}}), "不支持的图片格式: gif");
    // Unlike images, logos get a lower-case extension: `Logo.PNG` is stored as `png`.
    struct Case {
        const char* file;
        const char* ext;
        std::string bytes;
    };
    // `noext` and `.hidden` count as having no extension and are stored as `png`, even when the
    // bytes are a JPEG.
    for (const auto& tc : {Case{"Logo.PNG", "png", png}, Case{"noext", "png", png}, Case{".hidden", "png", jpeg},
                           Case{"pic.jpeg", "jpeg", jpeg}, Case{"v.SvG", "svg", svg}, Case{"w.webp", "webp", webp}}) {
        auto answer = ok("upload_project_logo", {{"filePath", source(tc.file, tc.bytes)}}).get<std::string>();
        // Ends the test on another prefix, since the next line cuts off exactly the six characters
        // of `image:`.
        ASSERT_TRUE(answer.starts_with("image:")) << answer;
        auto stored = answer.substr(6);
        EXPECT_EQ(suffix_of(stored), tc.ext) << tc.file;
        std::ifstream in(logos() / stored, std::ios::binary);
        std::string got((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(got, tc.bytes);
    }
    // A file named like an image that holds something else is refused and nothing is stored.
    const auto stored_before = std::distance(fs::directory_iterator(logos()), fs::directory_iterator());
    // Both names pass the check on the extension and hold the default text `logo`, so the content
    // alone decides.
    for (const char* name : {"text.png", "plain"})
        EXPECT_EQ(err("upload_project_logo", {{"filePath", source(name)}}),
                  "不支持的图片格式: 文件不是 PNG、JPEG、WebP 或 SVG 图片");
    EXPECT_EQ(std::distance(fs::directory_iterator(logos()), fs::directory_iterator()), stored_before);
    auto missing = err("upload_project_logo", {{"filePath", (tmp_ / "nope.png").string()}});
    // The system's own wording is looked for inside the message, whatever stands around it.
    EXPECT_NE(missing.find("No such file"), std::string::npos) << missing;
}

// A real image row gives the delete commands a valid id, so the name is the one thing wrong with
// each call.
TEST_F(FilesTest, NamesOutsideTheirFolderAreRefusedAndNothingIsTouched) {
    auto action = new_action();
    auto note = ok("upload_action_notes_image", {{"actionId", action}, {"imageData", kPngBytes}});
    std::ofstream(tmp_ / "outside.png") << "keep";
    // An empty name or `.` would mean the folder itself. An absolute path joined to a folder
    // replaces it, so the fifth entry would lead straight to the file written above. The last has
    // its length given to keep the NUL.
    const std::string bad[] = {"", ".", "..", "../outside.png", (tmp_ / "outside.png").string(), "a/b",
                               std::string("x\0y", 3)};
    for (const auto& name : bad) {
        for (const char* cmd : {"get_image_path", "get_logo_path", "delete_project_logo"})
            EXPECT_TRUE(err(cmd, {{"fileName", name}}).starts_with("Invalid input: ")) << cmd << " " << name;
        for (const char* cmd : {"delete_action_notes_image", "delete_progress_image"})
            EXPECT_TRUE(err(cmd, {{"id", note["id"]}, {"fileName", name}}).starts_with("Invalid input: "))
                << cmd << " " << name;
    }
    EXPECT_TRUE(fs::exists(tmp_ / "outside.png"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM action_notes_images"), 1);
}

// Covers the three states a delete can meet: file and row present, row present without its file,
// and neither. Each answers null, so a delete can be repeated.
TEST_F(FilesTest, DeletesRemoveFileThenRowAndToleratesMissingFiles) {
    auto action = new_action();
    auto a = ok("upload_action_notes_image", {{"actionId", action}, {"imageData", kPngBytes}});
    auto b = ok("upload_action_notes_image", {{"actionId", action}, {"imageData", kPngBytes}});
    std::string a_name = a["file_name"];
    EXPECT_TRUE(ok("delete_action_notes_image", {{"id", a["id"]}, {"fileName", a_name}}).is_null());
    EXPECT_FALSE(fs::exists(images() / a_name));
    // Takes the file away behind the command's back; the row must still go.
    fs::remove(images() / b["file_name"].get<std::string>());
    EXPECT_TRUE(ok("delete_action_notes_image", {{"id", b["id"]}, {"fileName", b["file_name"]}}).is_null());
    EXPECT_TRUE(ok("delete_action_notes_image", {{"id", 999}, {"fileName", "gone.png"}}).is_null());
    EXPECT_EQ(count("SELECT COUNT(*) FROM action_notes_images"), 0);

    EXPECT_TRUE(ok("delete_project_logo", {{"fileName", "never-there.png"}}).is_null());
}

// Deleting an entry takes the files of all its images along. The first file is already gone, which
// must not keep the second from being removed.
TEST_F(FilesTest, DeleteProgressRemovesItsImageFilesAndItsRows) {
    auto action = new_action();
    auto progress = new_progress(action);
    auto one = ok("upload_progress_image", {{"progressId", progress}, {"imageData", kPngBytes}});
    auto two = ok("upload_progress_image", {{"progressId", progress}, {"imageData", kPngBytes}});
    // Belongs to another entry, so its file and row must survive; it is the one row counted below.
    auto other = ok("upload_progress_image", {{"progressId", new_progress(action)}, {"imageData", kPngBytes}});
    fs::remove(images() / one["file_name"].get<std::string>());  // one already gone
    EXPECT_TRUE(ok("delete_progress", {{"id", progress}}).is_null());
    EXPECT_FALSE(fs::exists(images() / two["file_name"].get<std::string>()));
    EXPECT_TRUE(fs::exists(images() / other["file_name"].get<std::string>()));
    EXPECT_EQ(count("SELECT COUNT(*) FROM progress_images"), 1);
    EXPECT_TRUE(ok("delete_progress", {{"id", 999}}).is_null());
    // An action without progress answers null and not an error.
    EXPECT_TRUE(ok("get_latest_progress", {{"actionId", new_action("empty")}}).is_null());
}

// The lookup answers a path for a name no file has, so an answer does not mean that the file
// exists.
TEST_F(FilesTest, PathLookupsCreateTheirFolder) {
    EXPECT_FALSE(fs::exists(images()));
    EXPECT_EQ(ok("get_image_path", {{"fileName", "a.png"}}), (images() / "a.png").string());
    EXPECT_TRUE(fs::is_directory(images()));
    EXPECT_EQ(ok("get_logo_path", {{"fileName", "b.svg"}}), (logos() / "b.svg").string());
    EXPECT_TRUE(fs::is_directory(logos()));
}

// Gives one action a row of each dependent kind, then deletes it. The child and the dependent rows
// go with it, while a blocker owned by another action stays and only loses its link.
TEST_F(FilesTest, DeleteActionCascadesItsRowsButKeepsFiles) {
    auto parent = new_action("parent");
    auto child = ok("create_action", {{"input", {{"title", "child"}, {"parent_id", parent}}}})["id"];
    auto progress = new_progress(parent);
    auto img = ok("upload_progress_image", {{"progressId", progress}, {"imageData", kPngBytes}});
    ok("upload_action_notes_image", {{"actionId", parent}, {"imageData", kPngBytes}});
    ok("create_reference", {{"actionId", parent}, {"input", {{"ref_type", "url"}, {"path", "https://e"}}}});
    ok("create_reminder", {{"actionId", parent}, {"input", {{"remind_at", "2030-01-01 09:00:00"}}}});
    auto other = new_action("other");
    auto blocker = ok("create_blocker", {{"input", {{"action_id", other}, {"blocker_type", "action"},
                                                    {"description", "waits"}, {"blocking_action_id", parent}}}});
    EXPECT_TRUE(ok("delete_action", {{"id", parent}}).is_null());
    // The one left is `other`; the child went with its parent.
    EXPECT_EQ(count("SELECT COUNT(*) FROM actions"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM action_progress"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM progress_images"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM action_notes_images"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM action_references"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM reminders"), 0);
    EXPECT_TRUE(ok("list_blockers_for_action", {{"actionId", other}})[0]["blocking_action_id"].is_null());
    // The image's row is gone but its file stays, whereas `delete_progress` removes the files too.
    EXPECT_TRUE(fs::exists(images() / img["file_name"].get<std::string>()));
    EXPECT_EQ(err("get_action", {{"id", child}}), "Database error: Query returned no rows");
    (void)blocker;
}

}  // namespace
