# Writes the "Workbook" stream of one .xls file, as an independent
# compound-file reader sees it, to standard output.
import sys

import olefile

sys.stdout.buffer.write(olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read())
