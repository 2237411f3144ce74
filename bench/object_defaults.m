function object_defaults(which)
% OBJECT_DEFAULTS  Measurements behind the defaults of the factorization
% object (ldlbox_analyse / ldlbox_factor / ldlbox_solve), indefinite chain.
%
%   octave-cli --no-gui --norc --no-history --eval \
%     "addpath('toolbox'); addpath('bench'); install_ldlbox(); object_defaults()"
%   object_defaults('threshold')    only the threshold table
%   object_defaults('controls')     only ICNTL(4) and ICNTL(5)
%
%   1. Pivot threshold CNTL(1) in {1e-5 (the module default), 1e-3, 1e-2,
%      1e-1}, each with the object's other defaults: factorization time,
%      factor reals, delayed pivots, the scaled residual
%      norm(A*x-b, inf) / (norm(A, 1)*norm(x, inf) + norm(b, inf)) of the
%      plain solve and after refinement (at most 3 steps), and the steps.
%      b = A*ones (the benchmarks' right-hand side) and a random b.
%      Matrices: the shared saddle-point matrices (when ../shared/matrices
%      is there) and the benchmarks' kkt2d-141 (order 29 821).
%   2. ICNTL(4) = 0 (module default) against 10: analysis time and the
%      tile/oxo pivots chosen; ICNTL(5) = 5 (module default) against 32:
%      factorization time, on the KKT system and a 3-D Laplacian 30^3.
%   Times are the best of 3 runs (wall clock, tic/toc around the module
%   calls made by the object).
  if nargin < 1
    which = 'all';
  end
  here = fileparts(mfilename('fullpath'));
  shared = fullfile(fileparts(fileparts(here)), 'shared', 'matrices');
  addpath(fullfile(fileparts(here), 'tests', 'octave'));   % read_mtx, the Octave tests' reader
  randn('seed', 1);
  mats = {};
  for f = {'bfw398b', 'tuma2', 'stokes64', 'stocfor2_kkt'}
    file = fullfile(shared, [f{1} '.mtx']);
    if exist(file, 'file')
      mats(end+1, :) = {f{1}, read_mtx(file)}; %#ok<AGROW>
    end
  end
  mats(end+1, :) = {'kkt2d-141', kkt2d(141)};
  if any(strcmp(which, {'all', 'threshold'}))
    printf('\n== pivot threshold, with refinement (object defaults otherwise: ICNTL(4) = 10, ICNTL(5) by the front forecast)\n');
    printf('%-14s %8s %11s %10s %8s   %-17s   %-17s   %s\n', 'matrix', 'CNTL(1)', 'factor', 'reals', 'delayed', ...
           'b = A*ones: plain, refined', 'b random: plain, refined', 'steps');
    for c = 1:rows(mats)
      [name, A] = mats{c, :};
      n = size(A, 1);
      b = [A * ones(n, 1), randn(n, 1)];      % the benchmarks' b, and a random one
      for t = [1e-5 1e-3 1e-2 1e-1]
        F = ldlbox_analyse(A, 'indefinite', struct('threshold', t));
        tf = Inf;
        for rep = 1:3
          tic;  F = ldlbox_factor(F, A);  tf = min(tf, toc);
        end
        [~, info] = ldlbox_solve(F, b);
        s = ldlbox_info(F);
        printf('%-14s %8.0e %8.1f ms %10d %8d   %8.1e %8.1e   %8.1e %8.1e   %d %d\n', name, t, 1e3 * tf, ...
               s.factor_reals, s.delayed, info.residual0(1), info.residual(1), info.residual0(2), ...
               info.residual(2), info.steps);
      end
    end
  end
  if any(strcmp(which, {'all', 'controls'}))
    printf('\n== ICNTL(4): rows searched for 2x2 pivots (analysis)\n');
    printf('%-14s %8s %12s %8s\n', 'matrix', 'ICNTL(4)', 'analysis', '2x2 piv');
    for c = 1:rows(mats)
      [name, A] = mats{c, :};
      for s4 = [0 10]
        ta = Inf;
        for rep = 1:3
          tic;  F = ldlbox_analyse(A, 'indefinite', struct('search', s4));  ta = min(ta, toc);
        end
        F = ldlbox_factor(F, A);
        s = ldlbox_info(F);
        printf('%-14s %8d %9.1f ms %8d\n', name, s4, 1e3 * ta, s.pivots_tile + s.pivots_oxo + s.pivots_2x2);
      end
    end
    printf('\n== ICNTL(5): block size of the Schur update (factorization)\n');
    printf('%-14s %8s %12s\n', 'matrix', 'ICNTL(5)', 'factor');
    big = {'kkt2d-141', mats{end, 2}; 'lap3d-30', lap3d(30)};
    for c = 1:rows(big)
      [name, A] = big{c, :};
      for s5 = [5 32]
        F = ldlbox_analyse(A, 'indefinite', struct('block', s5));
        tf = Inf;
        for rep = 1:3
          tic;  F = ldlbox_factor(F, A);  tf = min(tf, toc);
        end
        printf('%-14s %8d %9.1f ms\n', name, s5, 1e3 * tf);
      end
    end
  end
end

function K = kkt2d(k)
% The benchmarks' kkt2d-k (tools/matgen.cpp): H the 5-point Laplacian of a
% k x k grid, constraint i couples variables 2i-1, 2i (and 2i-1+k) of H.
  e = ones(k, 1);
  T = spdiags([-e 2*e -e], -1:1, k, k);
  nh = k * k;
  H = kron(speye(k), T) + kron(T, speye(k));
  mc = floor(nh / 2);
  i = (0:mc-1)';
  a = 2 * i;  b = 2 * i + 1;  c = mod(2 * i + k, nh);
  keep = c ~= a & c ~= b;
  B = sparse([i; i; i(keep)] + 1, [a; b; c(keep)] + 1, [2 * ones(mc, 1); -ones(mc, 1); 0.5 * ones(nnz(keep), 1)], mc, nh);
  K = [H B'; B sparse(mc, mc)];
end

function A = lap3d(k)
  e = ones(k, 1);
  T = spdiags([-e 2*e -e], -1:1, k, k);
  I = speye(k);
  A = kron(kron(T, I), I) + kron(kron(I, T), I) + kron(kron(I, I), T);
end

