# The movie written beside web movies as "QuickTime4_Required.mov": the page of a
# streaming movie embeds it, so a player older than QuickTime 4 (which cannot read
# the streaming movie's reference) shows viewers what they need instead.
resource 'HIND' 128 "QuickTime 4 notice": movie "pictures/qt4_required.png" 10
