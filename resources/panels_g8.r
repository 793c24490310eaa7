# Advanced Settings, tab 8 (audio): panels 801-830. Each panel is
# here so that the group has all its panels; its controls come with the group's
# routines (src/settings/ui/panels_g8.cpp).

resource 'PANl' 801 "Audio 1"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 802 "Audio 2"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 803 "Audio 3"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 804 "Audio 4"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 805 "Audio 5"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 806 "Audio 6"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 807 "Audio 7"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 808 "Audio 8"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 809 "Audio 9"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 810 "Audio 10"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 811 "Audio 11"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 812 "Audio 12"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 813 "Audio 13"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 814 "Audio 14"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 815 "Audio 15"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 816 "Audio 16"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 817 "Audio 17"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 818 "Audio 18"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 819 "Audio 19"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 820 "Audio 20"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 821 "Audio 21"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 822 "Audio 22"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 823 "Audio 23"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 824 "Audio 24"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 825 "Audio 25"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 826 "Audio 26"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 827 "Audio 27"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 828 "Audio 28"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 829 "Audio 29"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 830 "Audio 30"
    i16be 0
    cstring ""
    i16be 0
end
