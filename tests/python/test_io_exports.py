"""trelk_extras exports the native-only file formats: diagram codecs and files,
memory-mapped files, NPY functions and the compact summary record."""
import pytest

import pytrelk_internal
import trelk_extras

IO_SYMBOLS = [
    "trelk::io::serializeDiagram",
    "trelk::io::deserializeDiagram",
    "trelk::io::diagramToJson",
    "trelk::io::diagramFromJson",
    "trelk::io::serializeDiagramBinary",
    "trelk::io::deserializeDiagramBinary",
    "trelk::io::saveDiagramToFile",
    "trelk::io::loadDiagramFromFile",
    "trelk::io::saveDiagramMmap",
    "trelk::io::loadDiagramMmap",
    "trelk::io::mmapReadFile",
    "trelk::io::mmapWriteFile",
    "trelk::io::syncMmapFile",
    "trelk::io::writeFileSynced",
    "trelk::io::MmapFile::~MmapFile",
    "trelk::io::loadNpy",
    "trelk::io::loadNpyInto",
    "trelk::io::saveNpyToMemory",
    "trelk::summary::CompactSummary::serialize",
    "trelk::summary::CompactSummary::deserialize",
    "trelk::summary::CompactSummary::isValid",
    "trelk::summary::CompactSummary::HighDimExtension::deserializeExtension",
]


@pytest.mark.parametrize("symbol", IO_SYMBOLS)
def test_file_formats_only_in_trelk_extras(symbol, exported_symbols):
    assert symbol in exported_symbols(trelk_extras)
    assert symbol not in exported_symbols(pytrelk_internal)
