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
%   solves K x = b with LDLSUBST.  Then refactorizes K with its H block
%   changed, as an interior-point or Newton loop does, handing LDLNUMERIC
%   the lengths of the arrays it returned the first time (Lsymb.La,
%   Lsymb.Liw), and solves again.  Prints the sizes, the time of each
%   phase, the statuses and the scaled residuals
%   norm(K*x - b, inf) / (norm(K, 1)*norm(x, inf) + norm(b, inf));
%   returns the first one.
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

  % Next iterate: new values, the same pattern.  The returned lengths are
  % what this pattern needed, so the refactorization does not enlarge.
  K2 = [H + 3*speye(nh), B'; B sparse(nc, nc)];
  Lsymb.La = numel(fa);
  Lsymb.Liw = numel(fiw);
  t = tic;  [fa2, fiw2, st4, ~] = ldlnumeric(K2, Lsymb);          t4 = toc(t);
  x2 = ldlsubst(fa2, fiw2, b);
  res2 = norm(K2*x2 - b, inf) / (norm(K2, 1)*norm(x2, inf) + norm(b, inf));
  printf('ldlbox indefinite chain: KKT system, H %d x %d, %d constraints, n = %d, nnz(K) = %d\n', ...
         nh, nh, nc, n, nnz(K));
  printf('  ldlanalyse %8.4f s   status %d\n', t1, st1);
  printf('  ldlnumeric %8.4f s   status %d, %d factor blocks holding %d reals\n', ...
         t2, st2, fiw(3), fiw(2));
  printf('  ldlsubst   %8.4f s\n', t3);
  printf('  scaled residual %.3e\n', res);
  printf('  refactorization with Lsymb.La = %d, Lsymb.Liw = %d: %8.4f s, status %d, arrays %s, scaled residual %.3e\n', ...
         Lsymb.La, Lsymb.Liw, t4, st4, ...
         ifelse_text(numel(fa2) == Lsymb.La && numel(fiw2) == Lsymb.Liw, 'not enlarged', 'enlarged'), res2);
end

function s = ifelse_text(c, yes, no)
  if c
    s = yes;
  else
    s = no;
  end
end
