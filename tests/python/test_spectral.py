"""spectral: the configuration records and the operators, which Python can
only construct empty (their spectra are checked by the native tests)."""
import shutil
import subprocess

import pytest

import trelk_extras
from trelk_extras import spectral

U64_MAX = 2**64 - 1


@pytest.mark.parametrize(
    "record, field",
    [
        (spectral.LaplacianConfig, "threshold"),
        (spectral.LaplacianConfig, "max_gpu_memory_mb"),
        (spectral.SpectralConfig, "num_eigenpairs"),
        (spectral.SpectralConfig, "max_iterations"),
    ],
)
def test_unsigned_fields_take_the_full_range_and_refuse_negatives(record, field):
    r = record()
    before = getattr(r, field)
    for bad in (-1, U64_MAX + 1, 2.0):
        with pytest.raises(TypeError):
            setattr(r, field, bad)
        assert getattr(r, field) == before
    setattr(r, field, U64_MAX)
    assert getattr(r, field) == U64_MAX
    assert getattr(record(), field) == before  # each object holds its own copy


def test_records_have_no_other_attributes():
    for record in (spectral.LaplacianConfig(), spectral.SpectralConfig()):
        with pytest.raises(AttributeError):
            record.extra = 1


DIMENSION_CALLS = {
    "get_laplacian": lambda lap, d: lap.get_laplacian(d),
    "get_up_laplacian": lambda lap, d: lap.get_up_laplacian(d),
    "get_down_laplacian": lambda lap, d: lap.get_down_laplacian(d),
    "get_hodge_laplacian": lambda lap, d: lap.get_hodge_laplacian(d),
    "eigenvalues": lambda lap, d: lap.eigenvalues(d),
    "eigenvectors": lambda lap, d: lap.eigenvectors(d, k=3),
    "spectrum": lambda lap, d: lap.spectrum(d),
    "compute_embedding": lambda lap, d: lap.compute_embedding(d),
    "heat_kernel": lambda lap, d: lap.heat_kernel(d, 0.5),
    "heat_flow": lambda lap, d: lap.heat_flow([1.0, 2.0], d, 1.0),
    "compute_spectral_gap": lambda lap, d: lap.compute_spectral_gap(d),
    "compute_morse_index": lambda lap, d: lap.compute_morse_index(d),
}


@pytest.mark.parametrize("call", DIMENSION_CALLS.values(), ids=DIMENSION_CALLS.keys())
@pytest.mark.parametrize("dimension", [0, 1, -1, 2**31 - 1])
def test_empty_laplacian_has_no_dimension(call, dimension):
    with pytest.raises(IndexError, match="^Dimension out of range$"):
        call(spectral.Laplacian(), dimension)


def test_empty_laplacian():
    lap = spectral.Laplacian()
    assert (lap.size(), lap.max_dimension()) == (0, 0)
    # Maximum dimension 0 asks for dimension 0, which an empty Laplacian lacks.
    for call in (lambda: lap.compute_diffusion_map(), lambda: lap.compute_diffusion_map(0),
                 lap.compute_cheeger_constants):
        with pytest.raises(IndexError, match="^Dimension out of range$"):
            call()
    # Arguments are matched before the native call.
    for call in (lambda: lap.eigenvalues(0, -1), lambda: lap.compute_embedding(0, target_dim=-2),
                 lambda: lap.heat_kernel(0, "t"), lambda: lap.heat_flow(["x"], 0, 1.0),
                 lambda: lap.get_laplacian(2**31)):
        with pytest.raises(TypeError):
            call()


def test_empty_dirac_operator():
    dirac = spectral.DiracOperator()
    for result in (dirac.get_dirac(), dirac.get_dirac_squared(), dirac.eigenvalues(), dirac.eigenvalues(k=4),
                   dirac.eigenvectors(), dirac.get_spinor_laplacian(), dirac.get_chirality_operator()):
        assert result == []
    assert dirac.compute_atiyah_singer_index() == 0
    assert dirac.compute_analytical_index() == [0]
    assert dirac.compute_topological_index() == [0]
    with pytest.raises(TypeError):
        dirac.eigenvalues(-1)


@pytest.mark.parametrize(
    "symbol",
    [
        "trelk::spectral::Laplacian::Laplacian",
        "trelk::spectral::Laplacian::computeAllLaplacians",
        "trelk::spectral::Laplacian::heatKernel",
        "trelk::spectral::DiracOperator::DiracOperator",
        "trelk::spectral::DiracOperator::buildDiracMatrix",
        "trelk::spectral::jacobiEigendecomposition",
    ],
)
def test_operators_are_exported(symbol, exported_symbols):
    assert symbol in exported_symbols(trelk_extras)


def test_host_gpu_record_and_its_guard_are_exported_data():
    out = subprocess.run([shutil.which("nm"), "-D", "--defined-only", "-C", trelk_extras.__file__],
                         capture_output=True, text=True, check=True).stdout
    kinds = {line.split(" ", 2)[2]: line.split(" ", 2)[1] for line in out.splitlines() if line.count(" ") >= 2}
    for name in ("trelk::gpu::detail::hostGpuState()::state",
                 "guard variable for trelk::gpu::detail::hostGpuState()::state"):
        assert kinds.get(name) in ("B", "D", "u", "V"), name
