// Crunches the drawings in pictures/ into screen/pictures.cpp.
//   crunch_picture SOURCE_DIR            writes SOURCE_DIR/screen/pictures.cpp
//   crunch_picture SOURCE_DIR -          writes the source to standard output
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/picture_crunch/picture_crunch.h"

// Crunches every drawing in memory before it opens the output, so an unreadable or malformed
// drawing leaves the existing pictures.cpp as it was. Exits with 2 for wrong usage and 1 for a
// failed read, parse or write.
int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: crunch_picture SOURCE_DIR [-]\n";
        return 2;
    }
    const std::string source_dir = argv[1];
    std::vector<std::vector<std::uint8_t>> tables;
    for (const auto& picture : picture_crunch::program_pictures) {
        const std::string path = source_dir + "/" + picture.drawing;
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::cerr << "crunch_picture: cannot read " << path << "\n";
            return 1;
        }
        std::ostringstream text;
        text << in.rdbuf();
        picture_crunch::Drawing drawing;
        std::string error;
        if (!picture_crunch::parse_drawing(text.str(), drawing, error)) {
            std::cerr << path << ": " << error << "\n";
            return 1;
        }
        // Tables are kept in the order of program_pictures and handed to pictures_source without
        // their names, so that order must not be disturbed here.
        tables.push_back(picture_crunch::crunch(drawing));
        // Sizes go to standard error because standard output may be carrying the generated source.
        std::cerr << picture.table_name << ": " << tables.back().size() << " bytes\n";
    }
    const std::string source = picture_crunch::pictures_source(tables);
    if (argc == 3 && std::string(argv[2]) == "-") {
        std::cout << source;
        return 0;
    }
    const std::string out_path = source_dir + "/screen/pictures.cpp";
    std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
    out << source;
    // Catches a file that could not be opened as well as a failed write.
    if (!out) {
        std::cerr << "crunch_picture: cannot write " << out_path << "\n";
        return 1;
    }
    return 0;
}
