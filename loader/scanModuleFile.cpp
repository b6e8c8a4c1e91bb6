// Scanning a module file: the loader fills the table's image, the scan
// driver describes it.
#include "loader/moduleLoader.h"

#include "scan/scanModule.h"

uint8_t scanModule(SampleTable& table, const char* path)
{
    // A table left from an earlier scan is given back first: its image and
    // arrays would otherwise be lost when the new ones take their place.
    releaseSampleTable(table);
    return scanImage(table, loadModule(path));
}
