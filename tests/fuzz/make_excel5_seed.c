// Writes a compound file whose one stream is "Book" (an Excel 5 workbook):
// tests/fixtures/sheets/excel5.xls, and tests/fuzz/failed/xls/excel5-book-stream
// behind the harness's byte 0 (a whole file). Built by hand:
//   gcc make_excel5_seed.c -o /tmp/seed $(pkg-config --cflags --libs libgsf-1)
//   /tmp/seed excel5.xls && (printf '\0'; cat excel5.xls) > failed/xls/excel5-book-stream
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>
int main(int argc, char **argv)
{
    gsf_init();
    GsfOutput *file = gsf_output_stdio_new(argv[1], NULL);
    GsfOutfile *ole = gsf_outfile_msole_new(file);
    GsfOutput *book = gsf_outfile_new_child(ole, "Book", FALSE);
    static const unsigned char bof[] = {0x09, 0x08, 0x08, 0x00, 0x00, 0x05, 0x10, 0x00, 0, 0, 0, 0};
    gsf_output_write(book, sizeof bof, bof);
    gsf_output_close(book);
    g_object_unref(book);
    gsf_output_close(GSF_OUTPUT(ole));
    g_object_unref(ole);
    g_object_unref(file);
    return 0;
}
