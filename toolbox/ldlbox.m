% LDLBOX  Sparse symmetric direct solvers: overview of the toolbox.
%
%   ldlbox factorizes sparse symmetric matrices that are solved again and
%   again with one sparsity pattern (interior-point methods above all):
%   analyse the pattern once, factorize whenever the values change, solve
%   with each factor.  Two chains: positive (semi)definite, which skips
%   pivots lost to cancellation, and symmetric indefinite, with 1x1, full
%   2x2 and structured tile and oxo pivots for zero diagonal blocks.
%
%   Factorization object (one call per phase, both chains)
%     ldlbox_analyse  - F = ldlbox_analyse(A, 'definite'|'indefinite', opts):
%                       order and analyse the pattern of A
%     ldlbox_factor   - F = ldlbox_factor(F, A): numeric factorization (new
%                       values, same pattern); record and lengths carried
%     ldlbox_solve    - [x, info] = ldlbox_solve(F, b): solve with iterative
%                       refinement; residual and steps in info
%     ldlbox_info     - s = ldlbox_info(F): inertia, pivots, skipped and
%                       raised pivots, storage, near-singularity
%
%   Definite chain (modules)
%     permfill        - fill-reducing ordering (multiple minimum degree)
%     structplan      - supernodal symbolic factorization: the factor record
%     ldltmpsiz       - update-buffer length tmpsiz for the factor record
%     numfactor       - block LDL' that skips and raises pivots
%     lsweep          - forward block solve with the unit lower factor
%     ltsweep         - backward block solve, back to the original order
%
%   Indefinite chain (modules)
%     ldlanalyse      - analysis: pivot order, assembly tree, forecasts
%     ldlsymb         - the analysis record Lsymb from ldlanalyse's outputs
%     ldlnumeric      - multifrontal factorization with threshold pivoting
%     ldlsubst        - solve with the factors, k right-hand sides
%     ldlstats        - decode the factors: pivots by kind, inertia, delays
%
%   Setup and demonstrations
%     install_ldlbox  - compile the modules (Octave or MATLAB mex)
%     ldlbox_demo_definite   - the definite chain on a 2-D Laplacian
%     ldlbox_demo_indefinite - the indefinite chain on a KKT system
%     ldlbox_demo_object     - the factorization object on both chains, in a
%                              refactorization loop
%
%   Example
%     H = gallery('poisson', 10);  B = sparse(1:20, 1:20, 1, 20, 100);
%     K = [H B'; B sparse(20, 20)];                % KKT system
%     F = ldlbox_analyse(K, 'indefinite');
%     for t = 1:3                                  % an interior-point loop
%       Kt = K + t * blkdiag(speye(100), sparse(20, 20));
%       F = ldlbox_factor(F, Kt);
%       [x, info] = ldlbox_solve(F, ones(120, 1));
%     end
%     s = ldlbox_info(F);  s.inertia               % [100 20 0]
%
%   See also LDLBOX_ANALYSE, LDLBOX_FACTOR, LDLBOX_SOLVE, LDLBOX_INFO
%   ("help <name>" for any function above).
