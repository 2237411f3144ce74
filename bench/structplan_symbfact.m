function structplan_symbfact(sizes)
% STRUCTPLAN_SYMBFACT  structplan against Octave's symbfact on 3-D Laplacians.
%
%   octave-cli --no-gui --norc --no-history --eval \
%     "addpath('toolbox'); addpath('bench'); install_ldlbox(); structplan_symbfact()"
%   structplan_symbfact([20 30])     other grid sizes
%
%   For each k: the 7-point Laplacian of a k^3 grid, perm = permfill(A),
%   then structplan(A, perm) against symbfact(A(perm, perm)) with its fifth
%   output (the factor's pattern R, which structplan also returns), on the
%   same permuted matrix in the same process.  The permuted copy for
%   symbfact is made before its clock starts.  Times are the best of 3
%   (tic/toc); both patterns are checked to have the same number of entries.
  if nargin < 1
    sizes = [20 30 40 50];
  end
  printf('%8s %9s %12s %12s %12s %8s\n', 'k', 'n', 'nnz(L)', 'structplan', 'symbfact', 'ratio');
  for k = sizes
    e = ones(k, 1);
    T = spdiags([-e 2*e -e], -1:1, k, k);
    I = speye(k);
    A = kron(kron(T, I), I) + kron(kron(I, T), I) + kron(kron(I, I), T);
    n = size(A, 1);
    p = permfill(A);
    B = A(p, p);
    ts = inf; tf = inf;
    for r = 1:3
      t0 = tic; L = structplan(A, p); ts = min(ts, toc(t0));
      t0 = tic; [~, ~, ~, ~, R] = symbfact(B); tf = min(tf, toc(t0));
    end
    if nnz(L.L) ~= nnz(R)
      error('structplan_symbfact: patterns differ in size (%d against %d)', nnz(L.L), nnz(R));
    end
    printf('%8d %9d %12d %9.1f ms %9.1f ms %8.2f\n', k, n, nnz(L.L), 1e3*ts, 1e3*tf, ts/tf);
  end
end
