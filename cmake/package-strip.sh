#!/bin/sh
# Strips an installed binary the way Debian's packaging tools do: debugging symbols and the
# compiler's .comment and .note sections (the build-id note stays).
exec strip --remove-section=.comment --remove-section=.note "$@"
