# Advanced Settings, tab 3 (image): panels 301-316. Each panel is
# here so that the group has all its panels; its controls come with the group's
# routines (src/settings/ui/panels_g3.cpp).

resource 'PANl' 301 "Image 1"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 302 "Image 2"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 303 "Image 3"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 304 "Image 4"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 305 "Image 5"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 306 "Image 6"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 307 "Image 7"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 308 "Image 8"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 309 "Image 9"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 310 "Image 10"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 311 "Image 11"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 312 "Image 12"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 313 "Image 13"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 314 "Image 14"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 315 "Image 15"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 316 "Image 16"
    i16be 0
    cstring ""
    i16be 0
end
