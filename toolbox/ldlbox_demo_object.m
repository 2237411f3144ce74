function res = ldlbox_demo_object(k)
% LDLBOX_DEMO_OBJECT  The factorization object on both chains, in a loop
% that refactorizes with new values as an interior-point method does.
%
%   ldlbox_demo_object        k = 40
%   res = ldlbox_demo_object(k)
%
%   Definite chain: the normal matrix M*D*M' of a k*k/2 x k*k constraint
%   matrix M with 10 repeated rows (singular, rank deficiency 10) for
%   three scalings D.  Indefinite chain: the KKT system [H+D B'; B 0], H
%   the 2-D Laplacian of a k x k grid, for the same three D.  Each system
%   is analysed once (LDLBOX_ANALYSE), factorized for every D
%   (LDLBOX_FACTOR) and solved with refinement (LDLBOX_SOLVE); the figures
%   LDLBOX_INFO reports are printed.  Returns the largest scaled residual.
%
%   See also LDLBOX_ANALYSE, LDLBOX_FACTOR, LDLBOX_SOLVE, LDLBOX_INFO.

  if nargin < 1
    k = 40;
  end
  nh = k * k;
  m = floor(nh / 2);
  rand('seed', 2);  randn('seed', 2);
  M = [speye(m), sparse(m, nh - m)] + sprand(m, nh, 2 / nh);
  M = [M; M(1:10, :)];                          % 10 dependent rows
  e = ones(k, 1);
  T = spdiags([-e 2*e -e], -1:1, k, k);
  H = kron(speye(k), T) + kron(T, speye(k));
  B = M(1:m, :);
  res = 0;

  printf('ldlbox factorization object: 3 scalings D = exp(u), u uniform on [-s, s]\n');
  N = M * M';
  F = ldlbox_analyse(N, 'definite');
  for s = [2 6 10]
    D = spdiags(exp(s * (2 * rand(nh, 1) - 1)), 0, nh, nh);
    N = M * D * M';
    N = (N + N') / 2;
    b = N * ones(size(N, 1), 1);
    F = ldlbox_factor(F, N);
    [~, info] = ldlbox_solve(F, b);
    st = ldlbox_info(F);
    printf('  definite,   normal matrix n = %d, s = %2d: inertia [%d %d %d], %d skipped, %d near the floor, residual %.1e (%d refinement steps)\n', ...
           size(N, 1), s, st.inertia, st.skipped, st.near_floor, info.residual, info.steps);
    res = max(res, info.residual);
  end

  K = [H + speye(nh), B'; B, sparse(m, m)];
  F = ldlbox_analyse(K, 'indefinite');
  for s = [2 6 10]
    D = spdiags(exp(s * (2 * rand(nh, 1) - 1)), 0, nh, nh);
    K = [H + D, B'; B, sparse(m, m)];
    b = K * ones(size(K, 1), 1);
    F = ldlbox_factor(F, K);
    [~, info] = ldlbox_solve(F, b);
    st = ldlbox_info(F);
    printf('  indefinite, KKT system    n = %d, s = %2d: inertia [%d %d %d], pivots %d 1x1 / %d tile / %d oxo / %d 2x2, %d delayed, residual %.1e (%d steps)\n', ...
           size(K, 1), s, st.inertia, st.pivots_1x1, st.pivots_tile, st.pivots_oxo, st.pivots_2x2, ...
           st.delayed, info.residual, info.steps);
    res = max(res, info.residual);
  end
  printf('  array enlargements over the loop: %d\n', st.enlargements);
end
