/* A host of someone else's, built against an installed RQ_SEP: it prints
 * the module's title bytes in hex. RQ_SEP_MODULE is the module's path. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "rq_sep.h"

int main(void) {
    void *module = dlopen(RQ_SEP_MODULE, RTLD_NOW | RTLD_LOCAL);
    void *symbol = module ? dlsym(module, "FilterGetTitle") : NULL;
    FilterGetTitleFn getTitle;
    unsigned char title[16] = {0};
    int32_t first, second;
    if (!symbol)
        return 1;
    memcpy(&getTitle, &symbol, sizeof symbol);
    if (getTitle(0, (char *)title, &first, &second) != 1)
        return 1;
    for (int i = 0; title[i]; ++i)
        printf("%02x", title[i]);
    printf("\n");
    return 0;
}
