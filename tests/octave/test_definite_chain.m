function test_definite_chain()
% TEST_DEFINITE_CHAIN  permfill -> structplan -> ldltmpsiz -> numfactor ->
% lsweep -> D^-1 -> ltsweep solves A x = b: scaled residual near machine
% precision and agreement with Octave's backslash, on a 2-D Laplacian, a
% random sparse positive definite matrix and the shared real matrices.
  here = fileparts(mfilename('fullpath'));
  mats = fullfile(fileparts(fileparts(fileparts(here))), 'shared', 'matrices');

  cases = {};
  k = 25;
  e = ones(k, 1);
  T = spdiags([-e 2*e -e], -1:1, k, k);
  cases(end+1, :) = {'2-D Laplacian 25x25', kron(speye(k), T) + kron(T, speye(k)), 1e-10};
  rand('seed', 3);
  S = sprandsym(300, 0.02);
  cases(end+1, :) = {'random diagonally dominant', S + spdiags(sum(abs(S), 2) + 1, 0, 300, 300), 1e-10};
  % Real matrices; the agreement bound follows their conditioning.
  for m = {'lund_b', 1e-9; '1138_bus', 1e-9; 'bcsstk19', 1e-5; 'bcsstk20', 1e-5}'
    f = fullfile(mats, [m{1} '.mtx']);
    if exist(f, 'file')
      cases(end+1, :) = {m{1}, read_mtx(f), m{2}};
    end
  end
  assert(size(cases, 1) >= 2);

  for c = 1:size(cases, 1)
    [name, A, agree] = cases{c, :};
    n = size(A, 1);
    B = [A * ones(n, 1), sin((1:n)')];
    R = structplan(A, permfill(A));
    R.tmpsiz = ldltmpsiz(R);
    [R.L, d, skip] = numfactor(R, A);
    assert(nnz(skip), 0, name);
    z = lsweep(R, B);
    X = ltsweep(R, z ./ d);
    Xo = A \ B;
    for j = 1:2
      x = X(:, j);
      b = B(:, j);
      res = norm(A*x - b, inf) / (norm(A, 1)*norm(x, inf) + norm(b, inf));
      if res > 1e-14
        error('%s: scaled residual %g', name, res);
      end
      rel = norm(x - Xo(:, j), inf) / norm(Xo(:, j), inf);
      if rel > agree
        error('%s: differs from backslash by %g', name, rel);
      end
    end
  end
end
