function test_object()
% TEST_OBJECT: the factorization object (ldlbox_analyse, ldlbox_factor,
% ldlbox_solve, ldlbox_info) on both chains: agreement with backslash on
% generated and shared matrices, a singular semidefinite normal matrix, a
% KKT system refactorized with new values (no second enlargement, the same
% bits as a fresh object), refinement, several right-hand sides and the
% errors that make the record flow impossible to get wrong.
  here = fileparts(mfilename('fullpath'));
  mats = fullfile(fileparts(fileparts(fileparts(here))), 'shared', 'matrices');
  rand('seed', 5);  randn('seed', 5);

  % --- agreement with backslash
  cases = {};
  k = 15;  e = ones(k, 1);  T = spdiags([-e 2*e -e], -1:1, k, k);
  L2 = kron(speye(k), T) + kron(T, speye(k));
  cases(end+1, :) = {'2-D Laplacian', L2, 'definite'};
  cases(end+1, :) = {'2-D Laplacian, indefinite chain', L2, 'indefinite'};
  cases(end+1, :) = {'KKT', kkt(L2 + speye(k*k), 60), 'indefinite'};
  for m = {'lund_b', 'definite'; '1138_bus', 'definite'; 'bcsstk20', 'definite'; ...
           'bfw398b', 'indefinite'; 'tuma2', 'indefinite'; 'stocfor2_kkt', 'indefinite'}'
    f = fullfile(mats, [m{1} '.mtx']);
    if exist(f, 'file')
      cases(end+1, :) = {m{1}, read_mtx(f), m{2}}; %#ok<AGROW>
    end
  end
  for c = 1:rows(cases)
    [name, A, kind] = cases{c, :};
    n = size(A, 1);
    B = [A * ones(n, 1), sin((1:n)')];
    F = ldlbox_factor(ldlbox_analyse(A, kind), A);
    [X, info] = ldlbox_solve(F, B);
    assert(isequal(size(X), [n 2]) && isequal(size(info.residual), [1 2]), name);
    assert(all(info.residual <= 1e-14), sprintf('%s: residual %g', name, max(info.residual)));
    assert(all(info.residual <= info.residual0), name);
    Xo = A \ B;
    cond1 = condest(A);
    for j = 1:2
      rel = norm(X(:, j) - Xo(:, j), inf) / norm(Xo(:, j), inf);
      assert(rel <= max(1e-10, 1e-14 * cond1), sprintf('%s: differs from backslash by %g', name, rel));
    end
    s = ldlbox_info(F);
    ev = inertia_of(A);
    if ~isempty(ev)
      assert(isequal(s.inertia, ev), sprintf('%s: inertia %s, eig %s', name, mat2str(s.inertia), mat2str(ev)));
    end
    assert(s.rank == n && s.min_relative_pivot > 0, name);
    % sparse b gives the dense result of the dense b
    assert(isequal(ldlbox_solve(F, sparse(B)), X), name);
  end

  % --- singular semidefinite normal matrices: M with 15 dependent rows.
  % The indefinite chain meets the lost rank as rounding-level 1x1 and 2x2
  % pivots (seeds 3, 9 and 12 put some into full 2x2 pivots), which the
  % object skips with skiptol = 1e-15: the solve stays bounded and accurate
  % (kept, their 1/d makes x huge: relative residuals up to 1).
  for seed = [3 9 12]
    rand('seed', seed);  randn('seed', seed);
    m = 120;  nc = 300;
    M = sprand(m, nc, 0.05) + [speye(m), sparse(m, nc - m)];
    M = [M; M(1:10, :); 2 * M(11:15, :)];
    D = spdiags(exp(3 * randn(nc, 1)), 0, nc, nc);
    N = M * D * M';
    N = (N + N') / 2;
    b = N * (M * randn(nc, 1));                  % consistent right-hand side
    for kind = {'definite', 'indefinite'}
      name = sprintf('normal matrix, seed %d, %s', seed, kind{1});
      opts = struct();
      if strcmp(kind{1}, 'indefinite')
        opts.skiptol = 1e-15;                  % numfactor's canceltol
      end
      F = ldlbox_factor(ldlbox_analyse(N, kind{1}, opts), N);
      [x, info] = ldlbox_solve(F, b);
      assert(info.residual <= 1e-14, sprintf('%s: residual %g', name, info.residual));
      % the relative residual too: a scaled residual can hide a huge x
      assert(norm(N * x - b, inf) <= 1e-12 * norm(b, inf), name);
      s = ldlbox_info(F);
      assert(s.inertia(3) + s.near_floor == 15, sprintf('%s: %d zero + %d near the floor', ...
             name, s.inertia(3), s.near_floor));
      assert(s.inertia(2) <= s.near_floor, name);
    end
  end
  F = ldlbox_factor(ldlbox_analyse(N, 'definite'), N);
  s = ldlbox_info(F);
  assert(s.skipped == s.inertia(3) && numel(s.skipped_pivots) == s.skipped);

  % --- KKT refactorized with new values: lengths carried, same bits as a
  % fresh object, each solution against backslash
  H = L2 + speye(k*k);
  K0 = kkt(H, 80);
  F = ldlbox_analyse(K0, 'indefinite', struct('threshold', 0.1));
  nh = k * k;
  for t = 1:4
    w = exp(4 * randn(nh, 1));                   % interior-point-like scaling
    Kt = K0 + blkdiag(spdiags(w, 0, nh, nh), sparse(80, 80));
    F = ldlbox_factor(F, Kt);
    bt = Kt * (1:size(Kt, 1))';
    [x, info] = ldlbox_solve(F, bt);
    G = ldlbox_factor(ldlbox_analyse(Kt, 'indefinite', struct('threshold', 0.1)), Kt);
    assert(isequal(ldlbox_solve(G, bt), x), 'refactorized object differs from a fresh one');
    assert(info.residual <= 1e-14, sprintf('KKT step %d: residual %g', t, info.residual));
    assert(norm(x - Kt \ bt, inf) <= 1e-8 * norm(x, inf));
  end
  s = ldlbox_info(F);
  assert(s.refactorizations == 3 && s.enlargements <= 1, sprintf("refactorizations %d, enlargements %d", s.refactorizations, s.enlargements));
  assert(isequal(s.inertia, [nh 80 0]));
  % a loop that had to enlarge once does not enlarge again
  F = ldlbox_analyse(K0, 'indefinite');
  F.Lsymb.La = 10;  F.Lsymb.Liw = 10;            % far too small on purpose
  for t = 1:3
    F = ldlbox_factor(F, K0 + t * blkdiag(speye(nh), sparse(80, 80)));
  end
  assert(F.enlargements == 1);

  % --- refinement: off, and what it buys at the module's own threshold
  Kd = kkt(H, 80);
  bd = Kd * ones(size(Kd, 1), 1);
  F = ldlbox_factor(ldlbox_analyse(Kd, 'indefinite', struct('threshold', 1e-8, 'refine', 0)), Kd);
  [x0, i0] = ldlbox_solve(F, bd);
  assert(i0.steps == 0 && i0.residual == i0.residual0);
  [x1, i1] = ldlbox_solve(F, bd, 5);
  assert(i1.residual <= i0.residual && i1.steps <= 5);
  assert(i1.residual <= 1e-15 || i1.steps > 0);

  % --- errors
  A = L2;
  F = ldlbox_analyse(A, 'definite');
  expect_error(@() ldlbox_solve(F, ones(k*k, 1)), 'ldlbox_solve: F has not been factorized (call ldlbox_factor)');
  expect_error(@() ldlbox_analyse(full(A), 'definite'), 'ldlbox_analyse: A must be a square sparse matrix');
  expect_error(@() ldlbox_analyse(A, 'posdef'), 'ldlbox_analyse: kind must be ''definite'' or ''indefinite''');
  expect_error(@() ldlbox_analyse(tril(A), 'definite'), ...
               'ldlbox_analyse: the pattern of A must be symmetric (store both triangles)');
  expect_error(@() ldlbox_analyse(A, 'definite', struct('threshold', 0.1)), 'ldlbox_analyse: unknown option threshold');
  expect_error(@() ldlbox_factor(F, A + sparse(1, k*k, 1, k*k, k*k) + sparse(k*k, 1, 1, k*k, k*k)), ...
               'ldlbox_factor: A does not have the pattern F was analysed for');
  expect_error(@() ldlbox_factor(F, A + sparse(1, 2, 0.5, k*k, k*k)), 'ldlbox_factor: A must be symmetric');
  expect_error(@() ldlbox_factor(struct('L', 1), A), 'ldlbox_factor: F is not a factorization object of ldlbox_analyse');
  F = ldlbox_factor(F, A);
  expect_error(@() ldlbox_solve(F, ones(k*k + 1, 1)), 'ldlbox_solve: b must have n rows, n the order of F');
  % an entry that became exactly zero is fine for the definite chain
  Az = A;  Az(2, 1) = 0;  Az(1, 2) = 0;
  F = ldlbox_factor(F, Az);
  [~, info] = ldlbox_solve(F, ones(k*k, 1));
  assert(info.residual <= 1e-14);
  % n x 0 and order 1
  assert(isequal(size(ldlbox_solve(F, zeros(k*k, 0))), [k*k 0]));
  F1 = ldlbox_factor(ldlbox_analyse(sparse(-4), 'indefinite'), sparse(-4));
  assert(isequal(ldlbox_solve(F1, [2 4 8]), [-0.5 -1 -2]));
end

function K = kkt(H, m)
% [H B'; B 0] with B = [I R], R sparse random, columns shuffled: full row rank.
  nh = size(H, 1);
  B = [speye(m), sprand(m, nh - m, 3 / nh)];
  B = B(:, randperm(nh));
  K = [H B'; B sparse(m, m)];
end

function ev = inertia_of(A)
% [positive negative zero] eigenvalue counts of a small matrix, else empty.
  if size(A, 1) > 1500
    ev = [];
    return;
  end
  e = eig(full(A));
  tol = 1e-14 * max(abs(e));
  ev = [sum(e > tol) sum(e < -tol) sum(abs(e) <= tol)];
end
