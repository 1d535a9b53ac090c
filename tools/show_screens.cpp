// Prints the title picture and the dialog picture as the program draws them,
// in ANSI colours, so that a change to a drawing can be looked at:
//   show_screens            both pictures
//   show_screens title      one of them (title or dialog)
#include <cstdio>
#include <cstring>
#include <iostream>

#include "platform/backend.h"
#include "platform/scripted_backend.h"
#include "screen/console.h"
#include "screen/crunched_image.h"
#include "screen/pictures.h"
#include "screen/screen_picture.h"

namespace {

struct Shown {
    const char* name;
    const std::uint8_t* image;
    const std::uint16_t* length;
};

const Shown shown[] = {
    {"title", screen::title_image, &screen::title_image_length},
    {"dialog", screen::dialog_image, &screen::dialog_image_length},
};

// The same start as the program's: white on black, a cleared screen.
void show(const Shown& picture)
{
    platform::scripted::reset();
    screen::start_console();
    screen::set_colors(15, 0);
    screen::clear_screen();
    screen::draw_crunched_image(picture.image, 0, *picture.length);
    std::cout << picture.name << " (" << *picture.length << " bytes)\n"
              << screen::ansi_picture(screen::frame());
}

}  // namespace

int main(int argc, char** argv)
{
    platform::select_backend(platform::BackendKind::scripted);
    bool any = false;
    for (const Shown& picture : shown) {
        if (argc >= 2 && std::strcmp(argv[1], picture.name) != 0) continue;
        show(picture);
        any = true;
    }
    if (!any) {
        std::cerr << "usage: show_screens [title|dialog]\n";
        return 2;
    }
    return 0;
}
