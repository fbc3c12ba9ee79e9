/* The head's marker: a resource that the head's build puts into sfxhead.exe and that sfxbuild
   looks for before it takes a file as a head. A resource of type RCDATA (10) with this id, whose
   data begins with the text's bytes (no terminating zero). Read by the resource compiler too, so
   only preprocessor definitions here. */
#ifndef U_SHARED_HEAD_MARKER_H
#define U_SHARED_HEAD_MARKER_H

#define SFX_HEAD_MARKER_ID 7231
#define SFX_HEAD_MARKER_TEXT "sfxhead archive head, format 1"

#endif
