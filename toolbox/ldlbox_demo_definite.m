function res = ldlbox_demo_definite(k)
% LDLBOX_DEMO_DEFINITE  The definite chain on a 2-D Laplacian, end to end.
%
%   ldlbox_demo_definite        k = 60 (a 3600 x 3600 matrix)
%   res = ldlbox_demo_definite(k)
%
%   Orders the 5-point Laplacian of a k-by-k grid with PERMFILL, computes
%   the supernodal symbolic factor with STRUCTPLAN, adds the update buffer
%   length LDLTMPSIZ, factors with NUMFACTOR, and solves A x = b with
%   LSWEEP, D^-1 and LTSWEEP.  Prints the sizes, the time of each phase,
%   the pivots skipped and raised, and the scaled residual
%   norm(A*x - b, inf) / (norm(A, 1)*norm(x, inf) + norm(b, inf)),
%   which it also returns.
%
%   See also PERMFILL, STRUCTPLAN, LDLTMPSIZ, NUMFACTOR, LSWEEP, LTSWEEP.

  if nargin < 1
    k = 60;
  end
  e = ones(k, 1);
  T = spdiags([-e 2*e -e], -1:1, k, k);
  A = kron(speye(k), T) + kron(T, speye(k));
  n = size(A, 1);
  b = A * ((1:n)' / n) + 1;

  t = tic;  perm = permfill(A);               t1 = toc(t);
  t = tic;  R = structplan(A, perm);          t2 = toc(t);
  R.tmpsiz = ldltmpsiz(R);
  t = tic;  [R.L, d, skip, raise] = numfactor(R, A);  t3 = toc(t);
  t = tic;
  z = lsweep(R, b);                           % L z = b(perm)
  dinv = zeros(n, 1);
  dinv(d ~= 0) = 1 ./ d(d ~= 0);              % skipped pivots contribute 0
  x = ltsweep(R, z .* dinv);                  % L' w = D^-1 z, x(perm) = w
  t4 = toc(t);

  res = norm(A*x - b, inf) / (norm(A, 1)*norm(x, inf) + norm(b, inf));
  printf('ldlbox definite chain: 2-D Laplacian %dx%d grid, n = %d, nnz(A) = %d\n', k, k, n, nnz(A));
  printf('  permfill   %8.4f s\n', t1);
  printf('  structplan %8.4f s   nnz(L) = %d, %d supernodes\n', t2, nnz(R.L), numel(R.xsuper) - 1);
  printf('  numfactor  %8.4f s   tmpsiz = %d, skipped %d, raised %d\n', t3, R.tmpsiz, nnz(skip), nnz(raise));
  printf('  sweeps     %8.4f s\n', t4);
  printf('  scaled residual %.3e\n', res);
end
