function res = ldlbox_demo_indefinite(k)
% LDLBOX_DEMO_INDEFINITE  The indefinite chain on a KKT system, end to end.
%
%   ldlbox_demo_indefinite        k = 40 (H of order 1600, 800 constraints)
%   res = ldlbox_demo_indefinite(k)
%
%   Builds the saddle-point matrix K = [H B'; B 0], with H the 5-point
%   Laplacian of a k-by-k grid plus the identity and B = [I R] (k*k/2
%   constraints, R sparse random, columns shuffled), so that K is symmetric
%   indefinite with a zero diagonal block.  Analyses it with LDLANALYSE,
%   forms the analysis record with LDLSYMB, factors with LDLNUMERIC and
%   solves K x = b with LDLSUBST.  Prints the sizes, the time of each
%   phase, the statuses and the scaled residual
%   norm(K*x - b, inf) / (norm(K, 1)*norm(x, inf) + norm(b, inf)),
%   which it also returns.
%
%   See also LDLANALYSE, LDLSYMB, LDLNUMERIC, LDLSUBST.

  if nargin < 1
    k = 40;
  end
  e = ones(k, 1);
  T = spdiags([-e 2*e -e], -1:1, k, k);
  nh = k * k;
  H = kron(speye(k), T) + kron(T, speye(k)) + speye(nh);
  nc = floor(nh / 2);
  rand('seed', 1);
  B = [speye(nc), sprand(nc, nh - nc, 2 / nh)];
  B = B(:, randperm(nh));
  K = [H B'; B sparse(nc, nc)];
  n = size(K, 1);
  b = K * ((1:n)' / n) + 1;

  t = tic;  [keep, jcn, st1, info] = ldlanalyse(nnz(tril(K)), K);  t1 = toc(t);
  Lsymb = ldlsymb(keep, jcn, st1, info);
  t = tic;  [fa, fiw, st2, ~] = ldlnumeric(K, Lsymb);            t2 = toc(t);
  t = tic;  x = ldlsubst(fa, fiw, b);                              t3 = toc(t);

  res = norm(K*x - b, inf) / (norm(K, 1)*norm(x, inf) + norm(b, inf));
  printf('ldlbox indefinite chain: KKT system, H %d x %d, %d constraints, n = %d, nnz(K) = %d\n', ...
         nh, nh, nc, n, nnz(K));
  printf('  ldlanalyse %8.4f s   status %d\n', t1, st1);
  printf('  ldlnumeric %8.4f s   status %d, %d factor blocks holding %d reals\n', ...
         t2, st2, fiw(3), fiw(2));
  printf('  ldlsubst   %8.4f s\n', t3);
  printf('  scaled residual %.3e\n', res);
end
