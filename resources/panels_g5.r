# Advanced Settings, tab 5 (video): panels 501-534. Each panel is
# here so that the group has all its panels; its controls come with the group's
# routines (src/settings/ui/panels_g5.cpp). Tab 7 is laid out from these panels.

resource 'PANl' 501 "Video 1"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 502 "Video 2"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 503 "Video 3"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 504 "Video 4"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 505 "Video 5"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 506 "Video 6"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 507 "Video 7"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 508 "Video 8"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 509 "Video 9"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 510 "Video 10"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 511 "Video 11"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 512 "Video 12"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 513 "Video 13"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 514 "Video 14"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 515 "Video 15"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 516 "Video 16"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 517 "Video 17"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 518 "Video 18"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 519 "Video 19"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 520 "Video 20"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 521 "Video 21"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 522 "Video 22"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 523 "Video 23"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 524 "Video 24"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 525 "Video 25"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 526 "Video 26"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 527 "Video 27"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 528 "Video 28"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 529 "Video 29"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 530 "Video 30"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 531 "Video 31"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 532 "Video 32"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 533 "Video 33"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 534 "Video 34"
    i16be 0
    cstring ""
    i16be 0
end
